# nlohmann's JSON library, header-only (see packages.cmake).
qormini_page_package(nlohmann_json::nlohmann_json nlohmann)
