#pragma once
#include <fstream>
#include <sstream>
#include <string>

// The expected files sit beside the tests. Under Wine the Unix path of the source tree is reached
// through the Z: drive.
inline std::string ReadGoldenFile(const std::string& name) {
    std::string dir = __FILE__;
    dir.erase(dir.find_last_of("/\\") + 1);
    for (const std::string& prefix : {std::string(), std::string("Z:")}) {
        std::ifstream in(prefix + dir + "golden/" + name, std::ios::binary);
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    return "<missing golden file " + name + ">";
}
