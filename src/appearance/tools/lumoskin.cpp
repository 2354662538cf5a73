// lumoskin: makes skin files from a definition source and its pictures, and shows what the
// reader takes from a skin file. Arguments and printed texts are UTF-8.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "appearance/skinbuilder.h"
#include "appearance/skinfile.h"
#include "base/color.h"
#include "base/files.h"
#include "rules/chapterimages.h"

namespace {

using namespace lumo;
namespace fs = std::filesystem;

// Printed to standard output with status 0 for a help flag. For any other call main does not
// recognise, it goes to standard error with status 2.
const char kUsage[] =
    "usage: lumoskin build SOURCE -o SKIN\n"
    "       lumoskin check SKIN\n"
    "build: SOURCE is the definition text (UTF-8) with the lines [M/...], [B/...], [P/...];\n"
    "       lines starting with # are comments; {pic:NAME} stands for the offset and length\n"
    "       of the picture file NAME beside SOURCE (BMP, JPEG, GIF or PNG).\n"
    "check: prints the lines the reader applies, in order, and where it stops.\n";

int usage(int status) {
    (status == 0 ? std::cout : std::cerr) << kUsage;
    return status;
}

// A picture name must not be empty, must hold no '/', and must not be "." or "..". load refuses
// any other name before opening a file.
bool plainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Prints a message on standard error and returns 1 when the source cannot be read, the build fails
// or the output cannot be written; returns 0 otherwise.
int build(const std::string& source, const std::string& out) {
    std::string text;
    if (!readFileBytes(source, text)) {
        std::cerr << "lumoskin: cannot read " << source << "\n";
        return 1;
    }
    // When SOURCE has no folder part, this path is empty and pictures are looked up relative to
    // the current directory.
    const fs::path folder = fs::path(source).parent_path();
    auto load = [&folder](const std::string& name) -> std::optional<std::string> {
        // Pictures lie beside the source; a name never leads elsewhere.
        if (!plainName(name)) return std::nullopt;
        std::string bytes;
        if (!readFileBytes((folder / name).string(), bytes)) return std::nullopt;
        return bytes;
    };
    // An empty skin means the build failed, and r.error then gives the reason.
    skin::BuildResult r = skin::buildSkin(text, load);
    if (r.skin.empty()) {
        std::cerr << "lumoskin: " << source << ": " << r.error << "\n";
        return 1;
    }
    if (!writeFileAtomic(out, r.skin)) {
        std::cerr << "lumoskin: cannot write " << out << "\n";
        return 1;
    }
    // Notes are printed only after the skin has been written.
    for (const auto& note : r.notes) std::cout << note << "\n";
    return 0;
}

// Produces one line of all six values, for example "T 5 B 0 h 22 L 0 R 0 w 560".
std::string distances(const skin::Distances& d) {
    return "T " + std::to_string(d.top) + " B " + std::to_string(d.bottom) + " h " +
           std::to_string(d.height) + " L " + std::to_string(d.left) + " R " +
           std::to_string(d.right) + " w " + std::to_string(d.width);
}

int check(const std::string& path) {
    std::string bytes;
    if (!readFileBytes(path, bytes)) {
        std::cerr << "lumoskin: cannot read " << path << "\n";
        return 1;
    }
    // Every step read is printed even when reading stops early; the exit status is 1 only in that
    // case.
    skin::SkinRead r = skin::readSkin(bytes);
    for (const auto& s : r.steps) {
        switch (s.kind) {
            case skin::SkinStep::Main:
                std::cout << "M margins top " << s.main.top << " bottom " << s.main.bottom
                          << " left " << s.main.left << " right " << s.main.right << ", text "
                          << ColorToHtml(s.main.text) << ", line " << ColorToHtml(s.main.line)
                          << "\n";
                break;
            case skin::SkinStep::Panel:
                std::cout << "B code " << s.panel.code << ", " << ColorToHtml(s.panel.start)
                          << " to " << ColorToHtml(s.panel.end) << " direction "
                          << s.panel.direction << ", " << distances(s.panel.distances);
                // A panel with no picture length prints no picture part. getpt gives the kind as a
                // suffix such as ".png", which is printed directly after "picture".
                if (s.panel.pictureLength)
                    std::cout << ", picture" << getpt(s.pictureBytes) << " "
                              << s.panel.pictureLength << " bytes style " << s.panel.style;
                std::cout << "\n";
                break;
            case skin::SkinStep::Picture:
                std::cout << "P code " << s.picture.code
                          << (s.picture.stretch ? ", stretched" : ", own size") << ", "
                          << distances(s.picture.distances) << ", picture" << getpt(s.pictureBytes)
                          << " " << s.picture.pictureLength << " bytes\n";
                break;
        }
    }
    if (!r.complete) {
        std::cout << "stops: " << r.error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

// Accepts exactly "build SOURCE -o SKIN", "check SKIN" or a help flag. Any other count or order of
// arguments prints the usage with status 2.
int main(int argc, char** argv) {
    if (argc < 2) return usage(2);
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") return usage(0);
    if (command == "build" && argc == 5 && std::string(argv[3]) == "-o")
        return build(argv[2], argv[4]);
    if (command == "check" && argc == 3) return check(argv[2]);
    return usage(2);
}
