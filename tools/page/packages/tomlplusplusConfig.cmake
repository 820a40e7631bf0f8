# toml++ in its header-only form (see packages.cmake).
qormini_page_package(tomlplusplus::tomlplusplus toml++)
target_compile_definitions(tomlplusplus::tomlplusplus INTERFACE TOML_HEADER_ONLY=1)
