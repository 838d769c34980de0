/*
 * Fetches single entries from the program's resource file and turns them into texts, bitmaps and
 * icons. Text and image requests go through FindEntry, which opens the file anew, reads the one
 * chunk wanted and keeps its bytes in last_ until another entry replaces them. Images take a
 * detour through a temporary file because they are loaded with LR_LOADFROMFILE. The lock guards
 * last_, so code that uses the returned pointer while other threads may ask must hold it, as
 * GetString and LoadImageEntry do.
 */
#include "ResourceFile.h"

#include <cstring>
#include <new>

#include "ProgramHelpers.h"
#include "basic/simple/Exception.h"
#include "basic/simple/TagData.h"
#include "basic/stream/input/FileInputStream.h"
#include "basic/stream/output/FileOutputStream.h"

namespace kuvo {

URL ResourceFile::ProgramResourceFile() {
    return URL(GetProgramDirectory() + "\\resources\\English\\Scenewright.dat");
}

uint32_t ResourceFile::FindEntry(uint32_t section, uint32_t entry, const uint8_t** data) {
    AutoLock guard(&lock_);
    // Each step of the path is the tag's four characters as they stand: the document reader
    // takes four characters a step, so a tag ending in a blank keeps it.
    auto text = [](uint32_t tag) {
        String t;
        // The top byte comes first: 0x73747273 gives "strs".
        for (int shift = 24; shift >= 0; shift -= 8) t += char((tag >> shift) & 0xFF);
        return t;
    };
    String path = text(section) + "," + text(entry);
    try {
        FileInputStream in(location_);
        TagDocument document(MakeTag("KVRT"));
        TagQuery query = {};
        query.path = path.GetText();
        // Only the chunk at the path is read; the rest of the file is skipped by its sizes.
        if (!document.Read(&in, &query)) return 0;
        const TagData* found = document.GetRoot();
        const void* bytes = nullptr;
        if (found->GetType() == kTagList || !found->GetData(&bytes) || found->GetSize() > 0xFFFFFFFFull)
            return 0;
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(bytes),
                                  static_cast<const uint8_t*>(bytes) + found->GetSize());
        // The bytes found belong to the document, which ends with this block, hence the copy.
        // Swapping it in last keeps the previous entry when a step before this fails.
        last_.swap(copy);
    } catch (const Exception& e) {
        LogException(e);
        return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (data) *data = last_.data();
    return uint32_t(last_.size());
}

String ResourceFile::GetString(uint32_t entry) {
    // FindEntry locks again on the same thread, so this relies on a Mutex that its holder may take
    // twice.
    AutoLock guard(&lock_);
    const uint8_t* data = nullptr;
    uint32_t size = FindEntry(MakeTag("strs"), entry, &data);
    if (size == 0) return String();
    const void* end = std::memchr(data, 0, size);
    return String(reinterpret_cast<const char*>(data), end ? static_cast<const uint8_t*>(end) - data : size);
}

HANDLE ResourceFile::LoadImageEntry(uint32_t section, uint32_t entry, UINT type, int width, int height,
                                    UINT flags) {
    // Held across the copy so that another thread's request cannot free the entry's bytes.
    AutoLock guard(&lock_);
    const uint8_t* data = nullptr;
    uint32_t size = FindEntry(section, entry, &data);
    if (size == 0) return nullptr;
    URL temp = WriteTempFile(data, size);
    if (temp.IsEmpty()) return nullptr;
    HANDLE image = LoadImageA(nullptr, temp.GetText(), type, width, height, flags | LR_LOADFROMFILE);
    RemoveFile(temp);
    return image;
}

HBITMAP ResourceFile::LoadBitmap(uint32_t entry, uint8_t map3DColors) {
    UINT flags = LR_CREATEDIBSECTION | (map3DColors ? LR_LOADMAP3DCOLORS : 0);
    return static_cast<HBITMAP>(LoadImageEntry(MakeTag("imgs"), entry, IMAGE_BITMAP, 0, 0, flags));
}

HICON ResourceFile::LoadIcon(uint32_t entry, const Size& size) {
    // Without LR_DEFAULTSIZE, zero sizes would mean the size stored in the icon file, not the
    // system's.
    UINT flags = size.width == 0 && size.height == 0 ? LR_DEFAULTSIZE : 0;
    return static_cast<HICON>(
        LoadImageEntry(MakeTag("icns"), entry, IMAGE_ICON, size.width, size.height, flags));
}

URL ResourceFile::WriteTempFile(const void* data, uint32_t length) {
    URL temp;
    MakeTempFileURL(String(), temp);
    if (temp.IsEmpty()) return temp;
    try {
        FileOutputStream out(temp);
        if (WriteFully(&out, data, length)) return temp;
    } catch (const Exception& e) {
        LogException(e);
    }
    // The stream has gone out of scope here, so the partly written file is no longer held open
    // when it is deleted.
    RemoveFile(temp);
    return URL();
}

}  // namespace kuvo
