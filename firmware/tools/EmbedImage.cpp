// Checks a SysEx firmware image file and writes it out as a C++ source file
// that defines the program's built-in image. A file that is not a clean run of
// complete SysEx messages stops the build, naming the file, offset and rule.

#include "firmware/SysexImageCheck.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s IMAGE.syx OUTPUT.cpp\n", argv[0]);
        return 2;
    }

    const std::string imagePath = argv[1];
    std::ifstream in (imagePath, std::ios::binary);
    if (! in)
    {
        std::fprintf (stderr, "firmware image %s: cannot open the file (missing or unreadable)\n", imagePath.c_str());
        return 1;
    }
    const std::vector<unsigned char> bytes { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    if (in.bad())
    {
        std::fprintf (stderr, "firmware image %s: read error\n", imagePath.c_str());
        return 1;
    }

    const auto result = checkSysexImage (bytes.data(), bytes.size());
    if (! result.ok)
    {
        std::fprintf (stderr, "firmware image %s: byte offset %zu: %s\n", imagePath.c_str(), result.faultOffset,
                      result.fault.c_str());
        return 1;
    }

    const std::string outPath = argv[2];
    const std::string tmpPath = outPath + ".tmp";
    {
        std::ofstream out (tmpPath, std::ios::binary | std::ios::trunc);
        out << "// Generated from " << imagePath << " (" << result.messageCount
            << " SysEx messages). Do not edit.\n"
               "#include \"firmware/FirmwareImageData.h\"\n\n"
               "extern const std::uint32_t firmwareImageSize = "
            << bytes.size()
            << "u;\n\n"
               "extern const unsigned char firmwareImageData["
            << bytes.size() << "] =\n{\n";

        static const char* hex = "0123456789ABCDEF";
        std::string line;
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            line += "0x";
            line += hex[bytes[i] >> 4];
            line += hex[bytes[i] & 15];
            line += ',';
            if (i % 20 == 19 || i + 1 == bytes.size())
            {
                out << "    " << line << '\n';
                line.clear();
            }
        }
        out << "};\n";
        if (! out.flush())
        {
            std::fprintf (stderr, "%s: write error\n", tmpPath.c_str());
            return 1;
        }
    }
    if (std::rename (tmpPath.c_str(), outPath.c_str()) != 0)
    {
        std::perror (outPath.c_str());
        return 1;
    }
    return 0;
}
