// The update procedure of the component manager: the referral list, the choice of candidates,
// the downloads and the installation of cabinets, run on the manager's worker thread.
#include <windows.h>
// windows.h first: setupapi.h needs its types.
#include <setupapi.h>
#include <winver.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ComponentManager.h"
#include "basic/simple/Exception.h"
#include "basic/simple/XmlParser.h"

namespace kuvo {

namespace {

// Size of one stream read. ReadDocument and DownloadFile both take a read that returns less than
// this as the end of the stream.
constexpr uint32_t kBlockSize = 10240;
// Referral documents are a few kilobytes; anything near this is no list of ours.
constexpr size_t kMaxDocumentSize = 1u << 20;
// The largest component file an update accepts, whatever the list says.
constexpr uint32_t kMaxFileSize = 256u << 20;
// Every file of an update is held until all have arrived: the most one update may bring.
constexpr uint64_t kMaxUpdateSize = 1024ull << 20;
// How long an installer program that the update waits for may run, and how often the wait
// looks whether the manager is going.
constexpr DWORD kLaunchTimeoutMs = 5 * 60 * 1000;
constexpr DWORD kLaunchPollMs = 100;

// Addresses that a server hands out may only lead to the web, never to local files.
bool IsWebAddress(const String& address) {
    return StartsWithNoCase(address.GetText(), "http://") || StartsWithNoCase(address.GetText(), "https://");
}

// Compares byte by byte. The casts matter because std::tolower is undefined for negative values,
// which a plain char above 127 may have.
bool EqualNoCase(const String& a, const String& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Accepts both kinds of slash. A path without one is returned whole, and a path that ends in one
// gives an empty name.
String FileNameOf(const String& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : String(path.substr(slash + 1));
}

// Reads exactly the given number of digits, so "1F" gives 1 * 16 + 15 = 31. False when the range
// runs past the end of the text or meets another character; out is then left alone. The callers
// ask for at most eight digits, which fit the 32-bit value.
bool ParseHex(const String& text, size_t pos, size_t digits, uint32_t* out) {
    if (pos + digits > text.size()) return false;
    uint32_t value = 0;
    for (size_t i = pos; i < pos + digits; ++i) {
        char c = text[i];
        int d = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0) return false;
        value = value * 16 + uint32_t(d);
    }
    *out = value;
    return true;
}

// A decimal count without sign; false for anything else.
bool ParseCount(const String& text, uint32_t* out) {
    // Ten digits at most cannot overflow the 64-bit sum. 4294967295 is accepted, while 4294967296
    // is just as long and is refused by the range check after the loop.
    if (text.empty() || text.size() > 10) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value > 0xFFFFFFFFull) return false;
    *out = uint32_t(value);
    return true;
}

// A file name as a list may give it: one plain name, nothing that could lead elsewhere or act
// as a search pattern.
bool IsPlainFileName(const String& name) {
    if (name.empty() || name.size() >= MAX_PATH || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '|' || static_cast<unsigned char>(c) < 32)
            return false;
    return true;
}

}  // namespace

// Reads a class id with or without braces, in the usual 36-character form or a 35-character one
// that lacks the last dash. out is written only after every digit has been read, so a refused text
// leaves it unchanged.
bool ComponentManager::ParseClassIdText(const String& raw, GUID* out) {
    String text = raw;
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
        text = String(text.substr(1, text.size() - 2));
    uint32_t first = 0, w1 = 0, w2 = 0, b = 0;
    // The length must be settled before the fixed positions below are indexed.
    if (text.size() != 35 && text.size() != 36) return false;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-') return false;
    if (!ParseHex(text, 0, 8, &first) || !ParseHex(text, 9, 4, &w1) || !ParseHex(text, 14, 4, &w2))
        return false;
    GUID id{};
    id.Data1 = first;
    id.Data2 = uint16_t(w1);
    id.Data3 = uint16_t(w2);
    // The usual form has a fourth dash after two of the final bytes; the short form has none.
    size_t positions36[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    // Offsets of the eight final bytes, two digits each. The long form jumps from 21 to 24 over
    // the dash at 23; the short form runs on without a gap, and its last pair ends at 35, the
    // length of the text.
    size_t positions35[8] = {19, 21, 23, 25, 27, 29, 31, 33};
    const size_t* positions = text.size() == 36 ? positions36 : positions35;
    if (text.size() == 36 && text[23] != '-') return false;
    for (int i = 0; i < 8; ++i) {
        if (!ParseHex(text, positions[i], 2, &b)) return false;
        id.Data4[i] = uint8_t(b);
    }
    *out = id;
    return true;
}

// Decides whether a cabinet entry may be joined to a folder path without leaving that folder. The
// name is cut at either slash and each part is checked: "sub\a.dll" passes, "sub\..\a.dll" fails
// at its second part. A doubled or trailing slash makes an empty part and is refused too.
bool ComponentManager::IsSafeEntryName(const String& name) {
    if (name.empty() || name.size() >= MAX_PATH - 16) return false;
    if (name[0] == '\\' || name[0] == '/') return false;    // absolute or UNC
    if (name.find(':') != std::string::npos) return false;  // drive or stream
    size_t start = 0;
    for (;;) {
        size_t end = name.find_first_of("\\/", start);
        String part(name.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part)
            if (c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|' ||
                static_cast<unsigned char>(c) < 32)
                return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// Sends one event to the listener of the running update and returns its answer; DownloadFile takes
// 1 from it as a wish to cancel. Without a listener the answer is kOk and the update goes on.
kvResult ComponentManager::Notify(uint32_t code, void* data) {
    // Marked before the listener is called, because the listener may start the next update from
    // inside this very event, and StartMode must then wait for this one instead of refusing.
    if (code == kUpdateNothing || code == kUpdateFinished || code == kUpdateFailed) thread_->SetFinishing();
    if (!updateListener_) return kOk;
    return updateListener_->OnUpdateEvent(code, data);
}

// Runs on the worker thread: loads the kit list, picks candidates by mode, then hands them to
// InstallComponents. Mode 1 takes what clients requested, mode 2 every listed component that is
// absent or older, and any other mode only classes already present that the list has in a higher
// version. The listener parameter holds the reference that keeps the raw updateListener_ pointer
// valid until the end.
kvResult ComponentManager::RunUpdate(int mode, ComPtr<kvIComponentListener> listener) {
    updateListener_ = listener.Get();
    kvResult result = Guarded([&]() -> kvResult {
        kvResult r = LoadReferralList();
        if (r != kOk) return r;
        if (stopping_) return kNotCompleted;
        std::vector<GUID> candidates;
        // Keeps the order in which candidates are found and drops repeats, so a component is
        // offered to the listener once.
        auto add = [&](const GUID& id) {
            for (const GUID& c : candidates)
                if (SameGuid(c, id)) return;
            candidates.push_back(id);
        };
        if (mode == 1) {
            std::vector<GUID> classes;
            std::vector<uint32_t> types;
            std::vector<String> buffers;
            {
                // The request lists are copied under the lock, which is free again before they are
                // matched against the kit list.
                AutoLock lock(&mutex_);
                classes = requestedClasses_;
                types = requestedTypes_;
                buffers = requestedBuffers_;
            }
            auto addClass = [&](const GUID& id) {
                for (const GUID& c : classes)
                    if (SameGuid(c, id)) return;
                classes.push_back(id);
            };
            // Turns requested types into classes by exact code. A type that the kit list does not
            // name adds nothing.
            for (uint32_t type : types) {
                auto found = typeMap_.find(type);
                if (found != typeMap_.end()) addClass(found->second);
            }
            // The match is made by BufferTextsMatch and not by equal keys, so each entry has to be
            // tried and one request may lead to several classes.
            for (const String& buffer : buffers)
                for (const auto& entry : bufferMap_)
                    if (BufferTextsMatch(buffer, entry.first)) addClass(entry.second);
            // Only classes in the kit list become candidates; InstallComponents relies on this
            // when it looks them up with at().
            for (const GUID& id : classes)
                if (componentMap_.count(id)) add(id);
        } else if (mode == 2) {
            for (const auto& entry : componentMap_) {
                bool found = false;
                float installed = InstalledVersion(entry.first, &found);
                // A component with no installed version is taken whatever the list says; otherwise
                // the list must have a higher number, for example 2.5 against an installed 2.0.
                if (!found || double(installed) < std::atof(entry.second.version.c_str())) add(entry.first);
            }
        } else {
            std::vector<ClassDescriptor> table;
            {
                AutoLock lock(&mutex_);
                // The table may be out of date or not built yet. It is built and copied under one
                // lock, so the copy matches a finished build.
                if (!tableCurrent_) BuildClassTable();
                table = table_;
            }
            for (const ClassDescriptor& d : table) {
                auto found = componentMap_.find(d.classId);
                if (found != componentMap_.end() &&
                    double(d.version) < std::atof(found->second.version.c_str()))
                    add(d.classId);
            }
            // The classes in ownClasses_ are compared in the same way as those of the table; add
            // drops an id that both lists contain.
            for (const OwnClass& own : ownClasses_) {
                auto found = componentMap_.find(own.classId);
                if (found != componentMap_.end() &&
                    double(own.version) < std::atof(found->second.version.c_str()))
                    add(own.classId);
            }
        }
        // The requests are answered by the candidates: cleared before the update can tell its
        // end, after which new ones may come for the next.
        ClearRequests();
        r = InstallComponents(candidates);
        // Must come after InstallComponents, which works with pointers into componentMap_.
        FreeReferralData();
        return r;
    });
    if (Failed(result)) {
        // A list that could not be read whole is not kept for the next update.
        FreeReferralData();
        // The event carries a pointer to the result code, which lives only as long as this call.
        Notify(kUpdateFailed, &result);
    } else if (stopping_ && !thread_->Finishing()) {
        // The manager is going: the update ended before its last step, and its listener hears
        // that as its one end.
        FreeReferralData();
        kvResult stopped = kNotCompleted;
        Notify(kUpdateFailed, &stopped);
    }
    // The reference behind this pointer ends when the method returns, so the pointer is cleared
    // first.
    updateListener_ = nullptr;
    return result;
}

// Emptying componentMap_ is also what makes the next LoadReferralList fetch the lists again.
void ComponentManager::FreeReferralData() {
    kitListAddress_.clear();
    componentMap_.clear();
    typeMap_.clear();
    bufferMap_.clear();
}

// Reads a whole document into out, replacing what was there. It fails for a document over the size
// limit, for a stream that reports more bytes than it was asked for, and when the manager is
// stopping, which is checked before each block.
kvResult ComponentManager::ReadDocument(const String& address, std::vector<char>* out) {
    ComPtr<kvIStreamProvider> provider;
    {
        // Takes a reference of its own under the lock, so a provider replaced during the read
        // lives until the read is over.
        AutoLock lock(&mutex_);
        provider = provider_;
    }
    if (!provider) return kFail;
    ComPtr<kvIInputStream> stream;
    kvResult r = provider->OpenInputStream(address.c_str(), stream.Put());
    if (Failed(r)) return r;
    if (!stream) return kFail;
    out->clear();
    std::vector<char> block(kBlockSize);
    for (;;) {
        if (stopping_) return kNotCompleted;
        uint32_t got = 0;
        r = stream->Read(block.data(), kBlockSize, &got);
        if (Failed(r)) return r;
        if (got > kBlockSize) return kFail;
        out->insert(out->end(), block.data(), block.data() + got);
        if (out->size() > kMaxDocumentSize) return kFail;
        // A document of exactly 10240 bytes needs a second read that returns 0 before the loop
        // ends.
        if (got < kBlockSize) break;
    }
    return kOk;
}

// Works in two steps: the referral list names the address of each kit's own list, and that second
// document is fetched and passed to LoadKitList. Fails when no entry for kitName_ has an address.
kvResult ComponentManager::LoadReferralList() {
    // A list that is already loaded is used as it stands, without any download.
    if (!componentMap_.empty()) return kOk;
    std::vector<char> document;
    kvResult r = ReadDocument(String(referralAddress_), &document);
    if (r != kOk) return r;
    XmlParser parser(document.data(), uint32_t(document.size()));
    if (!parser.IsValid()) return kFail;
    bool matched = false;
    String kitAddress;
    for (;;) {
        std::unique_ptr<XmlElement> element(parser.NextElement());
        if (!element) break;
        // The first matching entry wins; the remaining elements are still read but ignored.
        if (element->GetName() != "SDK" || matched) continue;
        bool nameMatches = false;
        String url;
        for (int i = 0; i < element->GetChildCount(); ++i) {
            XmlElement* child = element->GetChild(i);
            if (child->GetName() == "NAME") {
                // Leaves the entry at a foreign name. A URL read before it does no harm, since
                // nameMatches is still false.
                if (child->GetText() != kitName_) break;
                nameMatches = true;
            } else if (child->GetName() == "URL") {
                url = child->GetText();
            }
        }
        if (nameMatches && !url.empty()) {
            matched = true;
            kitAddress = url;
        }
    }
    // The address comes from a downloaded document, so it is checked before anything is opened
    // with it.
    if (!matched || kitAddress.size() > 259 || !IsWebAddress(kitAddress)) return kFail;
    kitListAddress_ = kitAddress;

    // The buffer is reused: ReadDocument clears and refills it, so the first parser must not be
    // used from here on.
    r = ReadDocument(kitListAddress_, &document);
    if (r != kOk) return r;
    return LoadKitList(document);
}

// Parses the kit list into local maps and moves them to the members only at the end, so a failure
// half way leaves the members as they were. Elements other than COMPONENT are passed over, but
// inside a component an unknown field, a malformed id or a bad number rejects the whole list.
kvResult ComponentManager::LoadKitList(const std::vector<char>& document) {
    XmlParser parser(document.data(), uint32_t(document.size()));
    if (!parser.IsValid()) return kFail;
    std::map<GUID, ReferralComponent, GuidLess> components;
    std::map<uint32_t, GUID> types;
    std::map<String, GUID> buffers;
    for (;;) {
        std::unique_ptr<XmlElement> element(parser.NextElement());
        if (!element) break;
        if (element->GetName() != "COMPONENT") continue;
        ReferralComponent component;
        bool hasId = false;
        // Types and buffer ids are gathered first and entered after the loop, because the class id
        // they belong to may come later in the element.
        std::vector<uint32_t> fourccs;
        std::vector<String> bufferIds;
        for (int i = 0; i < element->GetChildCount(); ++i) {
            XmlElement* child = element->GetChild(i);
            String name = child->GetName();
            String text = child->GetText();
            if (name == "CLSID") {
                if (!ParseClassIdText(text, &component.classId)) return kFail;
                hasId = true;
            } else if (name == "NAME") {
                component.name = text;
            } else if (name == "VERSION") {
                component.version = text;
            } else if (name == "FOURCC") {
                // The text "jpgi" becomes 0x6A706769, the code that FileManager::TypeOfPath forms
                // for a .jpg file with the letter 'i'; this is how a requested type finds its
                // component. A text of any other length is ignored without failing the list.
                if (text.size() == 4)
                    fourccs.push_back((uint32_t(uint8_t(text[0])) << 24) |
                                      (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
                                      uint32_t(uint8_t(text[3])));
            } else if (name == "BUFFERID") {
                bufferIds.push_back(text);
            } else if (name == "DEPENDENCY") {
                GUID dependency;
                if (!ParseClassIdText(text, &dependency)) return kFail;
                component.dependencies.push_back(dependency);
            } else if (name == "FILE") {
                ReferralFile file;
                bool hasSize = false;
                for (int j = 0; j < child->GetChildCount(); ++j) {
                    XmlElement* field = child->GetChild(j);
                    String fieldName = field->GetName();
                    String value = field->GetText();
                    if (fieldName == "URL") {
                        file.url = value;
                    } else if (fieldName == "NAME") {
                        file.name = value;
                    } else if (fieldName == "VERSION") {
                        file.version = value;
                    } else if (fieldName == "SIZE") {
                        if (!ParseCount(value, &file.size)) return kFail;
                        hasSize = true;
                    } else if (fieldName == "LAUNCH") {
                        if (!ParseCount(value, &file.launch)) return kFail;
                    } else {
                        return kFail;
                    }
                }
                // Every file must say where it comes from, what it is called and how big it is.
                if (!IsWebAddress(file.url) || !IsPlainFileName(file.name) || !hasSize || file.size == 0 ||
                    file.size > kMaxFileSize)
                    return kFail;
                component.files.push_back(file);
            } else {
                return kFail;
            }
        }
        if (!hasId) return kFail;
        // emplace does not overwrite, so the first component to claim a type, a buffer id or a
        // class id keeps it.
        for (uint32_t type : fourccs) types.emplace(type, component.classId);
        for (const String& id : bufferIds) buffers.emplace(id, component.classId);
        components.emplace(component.classId, component);
    }
    // Only a list read whole and valid is used.
    componentMap_ = std::move(components);
    typeMap_ = std::move(types);
    bufferMap_ = std::move(buffers);
    // A valid document without a single component counts as a failure.
    return componentMap_.empty() ? kFail : kOk;
}

// Adds the files that a component still needs, its own first and then those of its dependencies,
// by recursion. Callers that pass the same list and set for several components get each shared
// file once. The list holds pointers into componentMap_, so they are good only until
// FreeReferralData.
void ComponentManager::CollectFiles(const ReferralComponent& component,
                                    std::vector<const ReferralFile*>* list,
                                    std::set<GUID, GuidLess>* visited) {
    if (!visited->insert(component.classId).second) return;  // each component once: cycles end
    for (const ReferralFile& file : component.files) {
        bool listed = false;
        // Two components may list a file of the same name; the entry met first is the one
        // downloaded.
        for (const ReferralFile* f : *list) listed = listed || f->name == file.name;
        if (listed || IsFileUpToDate(file)) continue;
        list->push_back(&file);
    }
    for (const GUID& dependency : component.dependencies) {
        auto found = componentMap_.find(dependency);
        // A dependency that the kit list does not describe is skipped and the rest is still
        // collected.
        if (found != componentMap_.end()) CollectFiles(found->second, list, visited);
    }
}

// Looks for the file by name in the component folders, moves on to its latest pending copy, and
// compares the listed version with that copy's text for equality, not for order. Only names
// matching *.dll are searched, so a file of another kind is not found and counts as out of date.
bool ComponentManager::IsFileUpToDate(const ReferralFile& file) const {
    std::vector<String> dlls;
    for (const String& folder : ComponentFolders()) FindFiles(folder, "*.dll", 0, &dlls);
    // When several folders hold the name, the last one found wins.
    auto lastNamed = [&](const String& name) -> String {
        String found;
        for (const String& path : dlls)
            if (EqualNoCase(FileNameOf(path), name)) found = path;
        return found;
    };
    String path = lastNamed(file.name);
    if (path.empty()) return false;
    size_t dot = file.name.find_last_of('.');
    String stem = dot == std::string::npos ? file.name : String(file.name.substr(0, dot));
    String extension(dot == std::string::npos ? String() : file.name.substr(dot + 1));
    // For "a.dll" this tries "a_.dll", "a__.dll" and so on until a name is missing. InstallCabinet
    // gives waiting libraries the same names, so the last hit is the copy installed most recently.
    for (String pending = stem + "_";; pending += "_") {
        String p = lastNamed(String(pending + "." + extension));
        if (p.empty()) break;
        path = p;
    }

    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size > 0) {
        std::vector<char> info(size);
        if (GetFileVersionInfoA(path.c_str(), 0, size, info.data())) {
            WORD* translation = nullptr;
            UINT length = 0;
            // The version texts are stored per language and code page. The first pair, two 16-bit
            // values and so at least four bytes, forms the path of the query: 0x0409 and 0x04b0
            // give "040904b0".
            if (VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length) &&
                translation && length >= 4) {
                char query[64];
                std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\ProductVersion",
                              translation[0], translation[1]);
                char* text = nullptr;
                UINT textLength = 0;
                if (VerQueryValueA(info.data(), query, reinterpret_cast<void**>(&text), &textLength) && text)
                    return file.version == String(text);
                // A file that has a translation but no product version counts as out of date; the
                // time stamp below is not tried for it.
                return false;
            }
        }
    }
    // Without usable version information the last write time stands in for the version. The list
    // must then give it in exactly this form: month, day and year, then the time, in UTC as
    // FileTimeToSystemTime delivers it.
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes)) return false;
    SYSTEMTIME t;
    if (!FileTimeToSystemTime(&attributes.ftLastWriteTime, &t)) return false;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%4d %02d:%02d:%02d", t.wMonth, t.wDay, t.wYear, t.wHour,
                  t.wMinute, t.wSecond);
    return file.version == String(stamp);
}

// Fetches one file into memory and accepts it only at exactly the listed size. cancelled separates
// the end of the whole update, by the listener or by a stopping manager, from a failure of this
// file alone, after which the caller goes on to the next. totalBytes runs on over all files and
// keeps the bytes of a file that failed.
kvResult ComponentManager::DownloadFile(const ReferralFile& file, std::vector<char>* data, uint32_t totalSize,
                                        uint32_t* totalBytes, bool* cancelled) {
    ComPtr<kvIStreamProvider> provider;
    {
        AutoLock lock(&mutex_);
        provider = provider_;
    }
    if (!provider) return kFail;
    ComPtr<kvIInputStream> stream;
    kvResult r = provider->OpenInputStream(file.url.c_str(), stream.Put());
    if (Failed(r)) return r;
    if (!stream) return kFail;
    data->clear();
    std::vector<char> block(kBlockSize);
    for (;;) {
        if (stopping_) {
            *cancelled = true;
            return kNotCompleted;
        }
        uint32_t got = 0;
        r = stream->Read(block.data(), kBlockSize, &got);
        if (Failed(r)) return r;
        if (got > kBlockSize) return kFail;
        // More than the list announced: not the file the list describes.
        if (data->size() + got > file.size) return kIOError;
        data->insert(data->end(), block.data(), block.data() + got);
        *totalBytes += got;
        // For a file of 25000 bytes the listener hears 10240, 20480 and 25000 as the bytes of this
        // file, each along with the running total of the update.
        DownloadProgress progress{sizeof(DownloadProgress), file.name.c_str(), file.size,
                                  uint32_t(data->size()),   totalSize,         *totalBytes};
        if (Notify(kUpdateProgress, &progress) == 1) {
            *cancelled = true;
            return kNotCompleted;
        }
        // A file whose size is a multiple of the block needs one more, empty read: 20480 bytes
        // take three.
        if (got < kBlockSize) break;
    }
    // Fewer bytes than announced: the transfer broke off.
    return data->size() == file.size ? kOk : kIOError;
}

// Carries the candidates through the whole sequence: the listener chooses, the needed files are
// collected, all are downloaded, the cabinets are installed, the class table is rebuilt, and
// marked programs are started last.
kvResult ComponentManager::InstallComponents(const std::vector<GUID>& candidates) {
    if (candidates.empty()) {
        Notify(kUpdateNothing, nullptr);
        return kOk;
    }
    // Pointers to map elements stay valid while the map is not cleared, so the selection can be
    // stored in the components themselves.
    std::vector<ReferralComponent*> components;
    for (const GUID& id : candidates) components.push_back(&componentMap_.at(id));
    if (stopping_) return kNotCompleted;
    if (updateListener_) {
        std::vector<ComponentChoice> choices;
        for (ReferralComponent* component : components) {
            // Each choice is worked out with a list and set of its own, so its size is what this
            // component would need alone. Two components of 100 bytes that share a dependency of
            // 50 are shown as 150 each, though both together download 250.
            std::vector<const ReferralFile*> files;
            std::set<GUID, GuidLess> visited;
            CollectFiles(*component, &files, &visited);
            uint64_t total = 0;
            for (const ReferralFile* f : files) total += f->size;
            choices.push_back(ComponentChoice{sizeof(ComponentChoice), component->name.c_str(),
                                              uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu)), 1});
        }
        // The listener changes the selected fields in place; all start as 1, so an untouched entry
        // is installed. A failure or the answer 1 ends the update before any download.
        kvResult r = updateListener_->SelectComponents(choices.data(), uint32_t(choices.size()));
        if (Failed(r) || r == 1) return r;
        for (size_t i = 0; i < components.size(); ++i) components[i]->selected = choices[i].selected;
    } else {
        for (ReferralComponent* component : components) component->selected = 1;
    }

    std::vector<const ReferralFile*> downloads;
    // One list and one set now serve all selected components, so what they share is fetched once.
    std::set<GUID, GuidLess> visited;
    for (ReferralComponent* component : components)
        if (component->selected) CollectFiles(*component, &downloads, &visited);
    // Nothing was selected, or all selected files are current: this ends as a finished update, not
    // as a failure.
    if (downloads.empty()) {
        Notify(kUpdateFinished, nullptr);
        return kOk;
    }

    // Summed in 64 bits, because a few hundred files of the largest accepted size would overflow
    // 32.
    uint64_t total = 0;
    for (const ReferralFile* f : downloads) total += f->size;
    if (total > kMaxUpdateSize) return kFail;
    uint32_t totalSize = uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
    uint32_t totalBytes = 0;
    bool cancelled = false;
    kvResult firstFailure = kOk;
    // Every file arrives before anything is installed, so an update cancelled during its
    // downloads, or whose manager goes meanwhile, leaves nothing behind. Once installing has
    // begun it runs to its end: a release waits for it.
    std::vector<std::pair<const ReferralFile*, std::vector<char>>> arrived;
    for (const ReferralFile* file : downloads) {
        std::vector<char> data;
        kvResult r = DownloadFile(*file, &data, totalSize, &totalBytes, &cancelled);
        if (cancelled) return kNotCompleted;
        // A file that fails does not stop the others; only the first failure is remembered.
        if (r == kOk)
            arrived.emplace_back(file, std::move(data));
        else if (firstFailure == kOk)
            firstFailure = r;
    }
    std::vector<String> installed;
    for (auto& file : arrived) {
        kvResult r = InstallCabinet(file.second, &installed);
        // Swapping with an empty vector gives the memory back at once, which clear() need not do;
        // the cabinets still to come stay in memory.
        std::vector<char>().swap(file.second);
        if (Failed(r) && firstFailure == kOk) firstFailure = r;
    }
    // The table is rebuilt only when something new lies in the folders; otherwise the one
    // clients hold stays as it was.
    if (!installed.empty()) {
        AutoLock lock(&mutex_);
        BuildClassTable();
    }
    // A failure is returned only when nothing at all was put in place. One installed file is
    // enough for the update to end as finished.
    if (installed.empty()) return Failed(firstFailure) ? firstFailure : kFail;
    // Sent before the programs are launched, so the listener does not wait for installers that may
    // run for minutes.
    Notify(kUpdateFinished, nullptr);
    for (const ReferralFile* file : downloads)
        if (file->launch) LaunchFile(*file, installed);
    return kOk;
}

namespace {

// What InstallCabinet and its callback share during one unpacking: the callback collects the
// relative names it let through and sets refused once an entry is turned down.
struct CabinetContext {
    String staging;  // with a trailing backslash
    std::vector<String> entries;
    bool refused = false;
};

// Setup API calls this for each file in the cabinet, and the answer decides whether it is unpacked
// and where. Other notifications get 0, which lets the unpacking go on.
UINT CALLBACK CabinetCallback(PVOID context, UINT notification, UINT_PTR param1, UINT_PTR) {
    auto* c = static_cast<CabinetContext*>(context);
    if (notification != SPFILENOTIFY_FILEINCABINET) return 0;
    auto* info = reinterpret_cast<FILE_IN_CABINET_INFO_A*>(param1);
    String name = info->NameInCabinet ? info->NameInCabinet : "";
    // Only backslashes remain after this, which the folder loops here and in InstallCabinet count
    // on.
    for (char& ch : name)
        if (ch == '/') ch = '\\';
    if (!ComponentManager::IsSafeEntryName(name) || c->staging.size() + name.size() >= MAX_PATH) {
        // Skips just this entry, but the flag later makes InstallCabinet discard the whole
        // cabinet.
        c->refused = true;
        return FILEOP_SKIP;
    }
    String target(c->staging + name);
    // Creates the parent folders from the top down: "x\y\a.dll" makes x, then x\y. Folders that
    // exist already make the call fail, which is ignored.
    for (size_t i = c->staging.size(); i < target.size(); ++i)
        if (target[i] == '\\') CreateDirectoryA(target.substr(0, i).c_str(), nullptr);
    std::strncpy(info->FullTargetName, target.c_str(), MAX_PATH - 1);
    info->FullTargetName[MAX_PATH - 1] = '\0';
    c->entries.push_back(name);
    return FILEOP_DOIT;
}

// Takes the path without a trailing backslash. Contents go first, because RemoveDirectoryA removes
// only empty folders. Failures are ignored, so something may be left behind.
void RemoveTree(const String& path) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // Following these two entries would recurse into the same folder or its parent.
            if (!std::strcmp(data.cFileName, ".") || !std::strcmp(data.cFileName, "..")) continue;
            String full(path + "\\" + data.cFileName);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                DeleteFileA(full.c_str());
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    RemoveDirectoryA(path.c_str());
}

}  // namespace

// Writes the cabinet to a temporary file, unpacks it into a staging folder beside it and moves the
// entries to the install folder. Each final path is appended to installed. If a single move fails
// the result is kIOError, but entries already moved stay in place and in the list.
kvResult ComponentManager::InstallCabinet(const std::vector<char>& data, std::vector<String>* installed) {
    char tempFolder[MAX_PATH + 1] = {};
    char cabinet[MAX_PATH + 1] = {};
    DWORD n = GetTempPathA(MAX_PATH, tempFolder);
    if (n == 0 || n > MAX_PATH) return kIOError;
    // The system makes the unique name and creates the file in one step.
    if (!GetTempFileNameA(tempFolder, "kvo", 0, cabinet)) return kIOError;
    // Opens the empty file that GetTempFileNameA has just created instead of making a new one.
    HANDLE file = CreateFileA(cabinet, GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileA(cabinet);
        return kIOError;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(file, data.data(), DWORD(data.size()), &written, nullptr) && written == data.size();
    CloseHandle(file);
    if (!ok) {
        DeleteFileA(cabinet);
        return kIOError;
    }
    // Everything is unpacked into a private folder first; only a cabinet that unpacked whole
    // and whose every entry stays inside the component folder is moved into place.
    CabinetContext context;
    context.staging = String(String(cabinet) + ".d");
    // The name comes from the unique temporary file, and the call fails if such a folder exists,
    // so the staging folder always starts out empty.
    if (!CreateDirectoryA(context.staging.c_str(), nullptr)) {
        DeleteFileA(cabinet);
        return kIOError;
    }
    context.staging += "\\";
    BOOL extracted = SetupIterateCabinetA(cabinet, 0, CabinetCallback, &context);
    DeleteFileA(cabinet);
    String staging(context.staging.substr(0, context.staging.size() - 1));
    // A refused entry gives kInvalidArg; a cabinet that is damaged or holds no files gives
    // kChecksumMismatch.
    if (!extracted || context.refused || context.entries.empty()) {
        RemoveTree(staging);
        return context.refused ? kInvalidArg : kChecksumMismatch;
    }
    // All entries must be present in staging before the first one is moved, so a gap is noticed
    // while the install folder is still untouched.
    for (const String& entry : context.entries)
        if (GetFileAttributesA((context.staging + entry).c_str()) == INVALID_FILE_ATTRIBUTES) {
            RemoveTree(staging);
            return kChecksumMismatch;
        }

    String folder = InstallFolder();
    kvResult result = kOk;
    for (const String& entry : context.entries) {
        String target(folder + entry);
        for (size_t i = folder.size(); i < target.size(); ++i)
            if (target[i] == '\\') CreateDirectoryA(target.substr(0, i).c_str(), nullptr);
        CreateDirectoryA(folder.c_str(), nullptr);
        for (size_t i = 0; i + 1 < folder.size(); ++i)
            if (folder[i] == '\\' && i > 2) CreateDirectoryA(folder.substr(0, i).c_str(), nullptr);
        size_t dot = target.find_last_of('.');
        // The dot must follow the last backslash, or a dot in a folder name would pass for the
        // start of an extension.
        size_t slash = target.find_last_of('\\');
        bool isLibrary =
            dot != std::string::npos && dot > slash && EqualNoCase(String(target.substr(dot + 1)), "dll");
        if (isLibrary) {
            // A library of that name may be loaded: the new one waits under a pending name.
            while (GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
                dot = target.find_last_of('.');
                // Turns a.dll into a_.dll, then a__.dll, until a name is free; IsFileUpToDate
                // follows the same chain. A path that grows to MAX_PATH ends the search and is not
                // installed.
                target.insert(dot, "_");
                if (target.size() >= MAX_PATH) break;
            }
        }
        // Libraries move without the replace flag, so an existing file is never overwritten by
        // one; other files replace their older copy. The copy flag lets the move work when the
        // temporary folder is on another volume.
        if (target.size() < MAX_PATH &&
            MoveFileExA((context.staging + entry).c_str(), target.c_str(),
                        MOVEFILE_COPY_ALLOWED | (isLibrary ? 0 : MOVEFILE_REPLACE_EXISTING))) {
            installed->push_back(target);
        } else {
            result = kIOError;
        }
    }
    RemoveTree(staging);
    return result;
}

// Starts the program that a list entry marks, if an installed file bears its name without regard
// to case; with several, the last one is used. A launch value of 1 is waited for, any other value
// passed here starts the program and leaves it running.
void ComponentManager::LaunchFile(const ReferralFile& file, const std::vector<String>& installed) {
    // Only a program that this update's cabinets put in place is started.
    String path;
    for (const String& p : installed)
        if (EqualNoCase(FileNameOf(p), file.name)) path = p;
    if (path.empty()) return;
    // The quotes keep a path with blanks together as one argument.
    String commandLine("\"" + path + "\"");
    String folder(path.substr(0, path.find_last_of('\\') + 1));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(path.c_str(), commandLine.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &process))
        return;
    // Waits in steps of 100 ms, at most 3000 of them, so that stopping_ is noticed quickly. When
    // the time is up the program is not ended, only no longer waited for.
    if (file.launch == 1) {
        // An installer step is waited for, but not past the manager's release.
        for (DWORD waited = 0; waited < kLaunchTimeoutMs && !stopping_; waited += kLaunchPollMs)
            if (WaitForSingleObject(process.hProcess, kLaunchPollMs) != WAIT_TIMEOUT) break;
    }
    // Closing the handles does not end the program; it only gives up this side's hold on it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace kuvo
