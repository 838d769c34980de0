#pragma once
// File paths and locations. A Path splits itself into folder, file name, title and extension and
// turns the extension into a four-character type code; a URL is the location every stream takes:
// a plain path, a "file:" URL or a web address.
#include <cstdint>

#include "basic/simple/String.h"

namespace kuvo {

class Path {
public:
    Path() = default;
    Path(const Path&) = default;
    Path(const String& text) : text_(text) {}
    Path(const char* text) : text_(text) {}
    virtual ~Path() = default;

    Path& operator=(const Path& other) = default;
    // Appends the other path's text as it stands; no separator is added.
    Path& Append(const Path& other);

    // The zero-terminated text, never null.
    virtual const char* GetText() const { return text_.GetText(); }
    // Up to and including the last backslash (else the last forward slash); empty without either.
    virtual String GetDirectory() const;
    // What follows that separator; the whole text when there is none.
    virtual String GetFileName() const;
    // The file name up to its last '.'; the whole file name when it has none.
    virtual String GetTitle() const;
    // What follows the last '.' of the file name (a dot in a folder name does not count).
    virtual String GetExtension() const;
    // The extension lower-cased as a four-character code padded with blanks ("JPG" gives 'jpg '),
    // 0 when the extension is empty or longer than four characters.
    virtual uint32_t GetTypeCode() const;

    bool IsEmpty() const { return text_.empty(); }

protected:
    String text_;
};

class URL : public Path, public virtual Object {
public:
    // The system's maximum path length: the size of the buffer CopyText fills.
    static constexpr size_t kTextBufferSize = 260;

    URL() = default;
    URL(const URL&) = default;
    URL(const Path& path) : Path(path) {}
    URL(const String& text) : Path(text) {}
    URL(const char* text) : Path(text) {}

    URL& operator=(const URL& other) = default;
    URL& Append(const Path& other) {
        Path::Append(other);
        return *this;
    }

    // Clears the 260-byte buffer and copies the text into it, cut to 259 characters.
    void CopyText(char* buffer) const;
};

// The local path of a "file:" URL, percent escapes decoded and with backslashes
// ("file://localhost/C:/a.jpg" gives "C:\a.jpg", "file://server/share/a.jpg" gives
// "\\server\share\a.jpg"); any other text is copied unchanged.
void FileURLToPath(const URL& url, URL& path);

// Makes a new empty temporary file "kvo<unique>.<extension>" in the system's temporary folder and
// returns its name; the name is reserved by creating the file, so no other caller can take it.
// An empty extension keeps ".tmp". The caller removes the file when done. Failure gives an empty
// path (also for an extension holding a path separator).
void MakeTempPath(const String& extension, Path& path);
void MakeTempFileURL(const String& extension, URL& url);

// Deletes the file named by the URL's text as it stands ("file:" URLs are not converted); whether
// it existed or could be deleted is not reported.
void RemoveFile(const URL& url);

// The shared Kuvo folder below the common-files folder ("...\Common Files\Kuvo\", the common
// files folder as the registry names it), where the suite installs its shared components.
String CommonKuvoFolder();

// A four-character code from text: the first character in the most significant byte, blanks
// after a shorter text, 0 for an empty text or one longer than four characters.
uint32_t MakeTypeCode(const char* text);

}  // namespace kuvo
