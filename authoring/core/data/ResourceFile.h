#pragma once
// The resource data file "resources\English\Scenewright.dat" of the program folder: texts and
// images meant to be replaced without rebuilding the program (main window title, program icon,
// the picture shown when no scene is displayed). A plain TagData document (root KVRT) with one
// list per section: 'strs' texts ('str '), 'imgs' bitmap files and 'icns' icon files ('bin ').
// The program only reads it; entries are read one at a time, straight from the file.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "basic/graphic/Geometry.h"
#include "basic/simple/Mutex.h"
#include "basic/simple/Path.h"

namespace kuvo {

class ResourceFile {
public:
    explicit ResourceFile(const URL& location) : location_(location) {}
    ResourceFile(const ResourceFile&) = delete;
    ResourceFile& operator=(const ResourceFile&) = delete;

    // The running program's resource data file.
    static URL ProgramResourceFile();

    // The data of the first entry with that tag in the first section with that tag: its size,
    // and a pointer valid until the next call. 0 (and the previous entry kept) when the file,
    // the section or the entry is missing or the entry is a list; a missing file is logged.
    uint32_t FindEntry(uint32_t section, uint32_t entry, const uint8_t** data);
    // The text of an entry of 'strs' up to its first zero; empty when absent.
    String GetString(uint32_t entry);
    // The bitmap of an entry of 'imgs' as a DIB section, the greys mapped to the system's 3D
    // colours when asked; null when absent or unreadable. The caller deletes it.
    HBITMAP LoadBitmap(uint32_t entry, uint8_t map3DColors);
    // The icon of an entry of 'icns' at that size ((0, 0): the system's default icon size);
    // null when absent or unreadable. The caller destroys it.
    HICON LoadIcon(uint32_t entry, const Size& size);
    // Writes the bytes to a new file in the system's temporary folder and returns its location;
    // the empty location (and no file left) when it could not be written.
    URL WriteTempFile(const void* data, uint32_t length);

private:
    // The image loader reads a file: the entry is copied to a temporary file, loaded from
    // there, and the copy deleted at once.
    HANDLE LoadImageEntry(uint32_t section, uint32_t entry, UINT type, int width, int height, UINT flags);

    URL location_;
    Mutex lock_;
    std::vector<uint8_t> last_;
};

}  // namespace kuvo
