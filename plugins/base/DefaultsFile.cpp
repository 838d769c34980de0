// The defaults file beside a plug-in library: a TagData document with root 'KVRT' and one 'bin '
// chunk per setting, tagged with the setting's identifier. Nothing is cached: every call reads the
// file again, every change rewrites it whole, through a temporary file renamed over the old one,
// so that a failed write never leaves a truncated file behind.
#include <cstring>
#include <memory>
#include <string>

#include "base/PluginBase.h"
#include "basic/simple/TagData.h"
#include "basic/stream/input/FileInputStream.h"
#include "basic/stream/output/FileOutputStream.h"

namespace kuvo {

namespace {

constexpr uint32_t kRootTag = MakeTag("KVRT");

// A file that cannot be opened (held by another program, not ours to read) is left alone; a file
// that opens but does not read as a 'KVRT' list is damaged.
enum class ReadState { kRead, kMissing, kUnopened, kDamaged };

bool FileExists(const String& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Reads the whole file into the document. A missing file leaves the document empty.
ReadState ReadDocument(const String& path, TagDocument* document) {
    if (!FileExists(path)) return ReadState::kMissing;
    FileInputStream stream;
    try {
        stream.Open(URL(path));
    } catch (const Exception& e) {
        PluginBase::WriteLog(e);
        return ReadState::kUnopened;
    }
    try {
        if (!document->Read(&stream)) return ReadState::kDamaged;
    } catch (const Exception& e) {
        PluginBase::WriteLog(e);
        return ReadState::kDamaged;
    }
    TagData* root = document->GetRoot();
    if (root->GetTag() != kRootTag || root->GetType() != kTagList) return ReadState::kDamaged;
    return ReadState::kRead;
}

// How many names "<path>.damaged", "<path>.damaged2", ... a damaged file may be kept under.
constexpr int kDamagedNames = 100;

// Moves a damaged defaults file aside, under the first free name of "<file>.damaged",
// "<file>.damaged2", ..., so that its bytes stay for a look and a fresh file can take its place;
// the log names where it went. False (and the file left where it is) when no name was free or
// the move failed.
bool KeepDamagedAside(const String& path) {
    for (int n = 1; n <= kDamagedNames; ++n) {
        const String aside = path + ".damaged" + (n > 1 ? std::to_string(n) : std::string());
        if (MoveFileExA(path.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
            const size_t slash = aside.find_last_of("\\/");
            const String name = slash == std::string::npos ? aside : String(aside.substr(slash + 1));
            PluginBase::WriteLog("Damaged defaults file kept as " + name + ", a new one written",
                                 "base\\DefaultsFile", __LINE__, n, 0);
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            PluginBase::WriteLog("FileException", "base\\DefaultsFile", __LINE__, 3, int32_t(error));
            return false;
        }
    }
    return false;
}

// Reads the file for a change: a damaged file is kept aside and the change starts from an empty
// document. Null when the file could be neither read nor moved aside.
std::unique_ptr<TagDocument> ReadForChange(const String& path) {
    auto document = std::make_unique<TagDocument>(kRootTag);
    switch (ReadDocument(path, document.get())) {
        case ReadState::kRead:
        case ReadState::kMissing:
            return document;
        case ReadState::kUnopened:
            return nullptr;
        case ReadState::kDamaged:
            break;
    }
    if (!KeepDamagedAside(path)) return nullptr;
    return std::make_unique<TagDocument>(kRootTag);
}

// Writes the document to "<path>.tmp" and renames it over the file.
bool WriteDocument(const String& path, const TagDocument& document) {
    String temporary(path + ".tmp");
    bool written = false;
    try {
        FileOutputStream stream{URL(temporary)};
        written = document.Write(&stream);
    } catch (const Exception& e) {
        PluginBase::WriteLog(e);
        written = false;
    }
    if (written &&
        MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    PluginBase::WriteLog("FileException", "base\\DefaultsFile", __LINE__, 3, int32_t(GetLastError()));
    DeleteFileA(temporary.c_str());
    return false;
}

const TagData* FindSetting(const TagDocument& document, uint32_t id) {
    if (id == 0) return nullptr;  // tag 0 would match any chunk
    const TagData* child = document.FindChild(id, 0);
    return child && child->GetType() == kTagBinary ? child : nullptr;
}

}  // namespace

String PluginBase::DefaultsPath() const {
    char path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(Module(), path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return String();
    String text(path, n);
    size_t dot = text.find_last_of('.');
    size_t slash = text.find_last_of("\\/");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) text.erase(dot);
    return String(text + ".cfg");
}

bool PluginBase::LoadDefaultSetting(uint32_t id, std::vector<uint8_t>* value) {
    if (!value) return false;
    auto own = settings_.find(id);
    if (own != settings_.end()) {
        const Buffer& blob = *own->second;
        value->assign(blob.GetData(), blob.GetData() + blob.GetSize());
        return true;
    }
    TagDocument document(kRootTag);
    if (ReadDocument(DefaultsPath(), &document) != ReadState::kRead) return false;
    const TagData* setting = FindSetting(document, id);
    if (!setting) return false;
    const void* data = nullptr;
    value->clear();
    if (setting->GetData(&data)) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        value->assign(bytes, bytes + setting->GetSize());
    }
    return true;
}

bool PluginBase::LoadDefaultSetting(uint32_t id, void* buffer, uint32_t size) {
    if (!buffer) return false;
    std::vector<uint8_t> value;
    if (!LoadDefaultSetting(id, &value)) return false;
    // The caller reads a record of a fixed size: a blob of another size is not that record.
    if (value.size() != size) {
        WriteLog("InvalidArgException", "base\\DefaultsFile", __LINE__, int32_t(id), int32_t(value.size()));
        return false;
    }
    if (size) std::memcpy(buffer, value.data(), size);
    return true;
}

bool PluginBase::SaveDefaultSetting(uint32_t id, const void* data, uint32_t length, bool alsoInObject) {
    if (alsoInObject && SetSetting(id, data, length) != kOk) return false;
    if (id == 0) return false;
    String path = DefaultsPath();
    if (path.empty()) return false;
    std::unique_ptr<TagDocument> document = ReadForChange(path);
    if (!document) return false;
    if (!data) length = 0;
    TagData* setting = const_cast<TagData*>(FindSetting(*document, id));
    if (setting) {
        setting->SetData(data, length);
    } else if (!document->AddChild(new TagData(id, data, uint64_t(length)))) {
        return false;
    }
    return WriteDocument(path, *document);
}

bool PluginBase::DeleteDefaultSetting(uint32_t id) {
    String path = DefaultsPath();
    if (!FileExists(path)) return true;
    std::unique_ptr<TagDocument> document = ReadForChange(path);
    if (!document) return false;
    if (FindSetting(*document, id)) document->GetRoot()->RemoveChild(id, 0);
    return WriteDocument(path, *document);
}

}  // namespace kuvo
