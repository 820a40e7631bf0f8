# CLI11, header-only (see packages.cmake).
qormini_page_package(CLI11::CLI11 CLI)
