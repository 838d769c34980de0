#pragma once
// What the image-format tests share: the file manager of the built suite (or of a scratch folder
// holding some of the components), the input files the fixture script made with outside tools,
// and pixels as RGBA bytes for comparing.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "object/Unknown.h"
#include "runtime/IOPlugin.h"
#include "runtime/ImageInterface.h"
#include "runtime/Managers.h"

namespace kuvo::testing {

// Input files of the fixture script, and the folder whose exports the outside check reads.
inline std::string InputDir() { return ExeDir() + "in\\"; }
inline std::string BadDir() { return ExeDir() + "in\\bad\\"; }
inline std::string OutputDir() { return ExeDir() + "out\\"; }

// The component libraries, as the build installs them in FileKit.
inline const std::vector<std::string>& FormatLibraries() {
    static const std::vector<std::string> names = {"kvo_jpeg_io.dll", "kvo_bmp_io.dll", "kvo_tiff_io.dll",
                                                   "kvo_png_io.dll", "kvo_gif_io.dll"};
    return names;
}

// A file manager library loaded from a folder, which finds the components below that folder.
class FileManagerLibrary {
public:
    explicit FileManagerLibrary(const std::string& folder);
    ~FileManagerLibrary();
    FileManagerLibrary(const FileManagerLibrary&) = delete;
    FileManagerLibrary& operator=(const FileManagerLibrary&) = delete;
    // A new file manager (one reference for the caller), null when it cannot be made.
    kvIFileManager* NewManager() const;

private:
    HMODULE module_ = nullptr;
};

// The installed suite's file manager, shared by the tests of a program.
kvIFileManager* SuiteFileManager();

std::vector<uint8_t> ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

struct Rgba {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;  // red, green, blue, alpha; top row first
};
// The pixels of an image object (any 32-bit image is read as blue, green, red, alpha).
Rgba ImageRgba(kvIImage* image);
// A binary PGM or PPM file, opaque.
Rgba ReadPnm(const std::string& path);
// Raw RGBA bytes of the given size.
Rgba ReadRaw(const std::string& path, int32_t width, int32_t height);
bool WriteRaw(const std::string& path, const Rgba& pixels);
// The largest difference of one byte between the two; -1 when their sizes differ.
int MaxDifference(const Rgba& a, const Rgba& b);

// A new top-down 'BGRA' image object of the pixels (one reference for the caller).
kvIImage* NewImage(const Rgba& pixels);

// Opens the file through the file manager's importer for its extension and reads image 0;
// the result of the first step that failed, else 0.
kvResult ImportFile(kvIFileManager* files, const std::string& path, Rgba* pixels);
// Writes one image through the file manager's exporter for the path's extension, with the quality
// byte 'cmpl' when quality is 0 or more.
kvResult ExportFile(kvIFileManager* files, const std::string& path, kvIImage* image, int quality = -1);

}  // namespace kuvo::testing
