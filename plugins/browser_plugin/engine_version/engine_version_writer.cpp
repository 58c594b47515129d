// Run once while the plug-in is built: writes the version of the browser engine that the module
// browser_webengine is built with (the Chromium inside Qt WebEngine) into a header of the
// plug-in, so that the plug-in answers the runtime question without loading the engine.
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <header to write>\n", argv[0]);
        return 2;
    }
    const char* version = qWebEngineChromiumVersion();
    if (!version || !*version) {
        std::fprintf(stderr, "the browser engine names no version\n");
        return 1;
    }
    for (const char* c = version; *c; ++c) {
        if (*c == '"' || *c == '\\' || static_cast<unsigned char>(*c) < 0x20) {
            std::fprintf(stderr, "the browser engine's version is not plain text\n");
            return 1;
        }
    }
    // Written beside and moved over, so an interrupted build never leaves half a header.
    const std::string target = argv[1];
    const std::string written = target + ".part";
    std::FILE* out = std::fopen(written.c_str(), "w");
    if (!out)
        return 1;
    const bool ok = std::fprintf(out,
                                 "#pragma once\n"
                                 "// Written while the plug-in is built; do not edit.\n"
                                 "#define BROWSER_ENGINE_VERSION \"%s\"\n",
                                 version)
        > 0;
    if (std::fclose(out) != 0 || !ok || std::rename(written.c_str(), target.c_str()) != 0) {
        std::remove(written.c_str());
        return 1;
    }
    return 0;
}
