/*
 * Maps type codes to the classes of importers and exporters that the component manager can create,
 * and makes those objects on request. BuildRegistry fills both maps by making an object of each
 * class in the table and asking it what it handles; Create later turns a type into an object with
 * this manager set as its host. Callers with a path reach the same getters through TypeOfPath. A
 * type with no entry becomes a request at the component manager, whose update looks it up in the
 * kit list. The two copy methods use none of this state and work only on the objects passed in.
 */
#include "FileManager.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "basic/simple/Exception.h"

namespace kuvo {

FileManager::FileManager() {
    RegisterInterface(IID_kvIUnknown, static_cast<kvIFileManager*>(this));
    RegisterInterface(IID_kvIFileManager, static_cast<kvIFileManager*>(this));
    components_.Reset(new ComponentManager("FileKit", DefaultReferralAddress()));
    // The component manager keeps the provider's only reference.
    ComPtr<StreamProvider> provider(new StreamProvider());
    components_->SetHost(provider.Get());
    // Needs components_ in place. Later builds happen only when a getter finds its own map empty.
    BuildRegistry();
}

FileManager::~FileManager() {
    importers_.clear();
    exporters_.clear();
    components_.Reset();
}

// "photo.jpg" with 'i' gives the bytes j, p, g, blank; the blank is then replaced, so the code is
// 0x6A706769. Since the fourth character is always overwritten, "a.tif" and "a.tiff" share one
// code. A null path or no usable extension leaves only the letter, 0x69 for 'i'.
uint32_t FileManager::TypeOfPath(const char* path, char letter) {
    uint32_t code = 0;
    if (path) {
        const char* dot = std::strrchr(path, '.');
        const char* slash = std::strrchr(path, '\\');
        const char* slash2 = std::strrchr(path, '/');
        if (slash2 > slash) slash = slash2;
        // A dot before the last slash belongs to a folder name, as in "dir.x/name", and starts no
        // extension.
        if (dot && (!slash || dot > slash)) {
            size_t n = std::strlen(dot + 1);
            if (n > 0 && n <= 4) {
                char c[4] = {' ', ' ', ' ', ' '};
                for (size_t i = 0; i < n; ++i)
                    c[i] = char(std::tolower(static_cast<unsigned char>(dot[1 + i])));
                code = (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
                       (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
            }
        }
    }
    return (code & 0xFFFFFF00u) | uint8_t(letter);
}

// Clears and refills both maps, whichever of them the caller found empty. A class that cannot be
// created or is no plugin is passed over, so one bad library does not end the build; if the table
// itself cannot be had, both maps stay empty and the next getter tries again.
void FileManager::BuildRegistry() {
    importers_.clear();
    exporters_.clear();
    const ClassDescriptor* table = nullptr;
    uint32_t count = 0;
    if (components_->GetClassTable(&table, &count) != kOk) return;
    // Works on a copy, so the loop does not depend on the array behind the pointer staying as it
    // is while objects are created.
    std::vector<ClassDescriptor> classes(table, table + count);
    for (const ClassDescriptor& d : classes) {
        ComPtr<kvIUnknown> object;
        if (components_->CreateInstance(d.classId, IID_kvIUnknown, object.PutVoid()) != kOk || !object)
            continue;
        ComPtr<kvIIOPlugin> plugin;
        if (object->QueryInterface(IID_kvIIOPlugin, plugin.PutVoid()) != kOk || !plugin) continue;
        // Each face pairs an interface with the map it feeds. One class may offer both interfaces
        // and is then entered in both maps, each time under the type that this face reports.
        struct Face {
            const GUID& iid;
            std::map<uint32_t, GUID>& map;
        } faces[] = {{IID_kvIImporter, importers_}, {IID_kvIExporter, exporters_}};
        for (Face& face : faces) {
            ComPtr<kvIIOPlugin> part;
            if (plugin->QueryInterface(face.iid, part.PutVoid()) != kOk || !part) continue;
            IOPluginInfo info{};
            info.first = uint32_t(sizeof(IOPluginInfo));
            // The first class in table order keeps a type; later ones that report the same type
            // are ignored.
            if (part->GetInfo(&info) == kOk && face.map.find(info.type) == face.map.end())
                face.map.emplace(info.type, d.classId);
            info.name.Clear();
            info.version.Clear();
        }
    }
}

// Makes the object for a type. listed tells the caller which failure it was: false when the map
// has no entry, true when the class is known but its object could not be made or lacks the
// interface. out stays null unless everything succeeds.
kvResult FileManager::Create(std::map<uint32_t, GUID>& map, uint32_t type, const GUID& iid, void** out,
                             bool* listed) {
    *out = nullptr;
    *listed = false;
    auto found = map.find(type);
    if (found == map.end()) return kFail;
    *listed = true;
    ComPtr<kvIUnknown> object;
    kvResult r = components_->CreateInstance(found->second, IID_kvIUnknown, object.PutVoid());
    if (r != kOk) return r;
    if (!object) return kFail;
    kvIIOPlugin* plugin = nullptr;
    r = object->QueryInterface(iid, reinterpret_cast<void**>(&plugin));
    if (r != kOk) return r;
    // The host is set before the object is handed out, so callers get it ready for use. The
    // reference from QueryInterface passes to the caller; the one in object is dropped on return.
    plugin->SetHost(static_cast<kvIFileManager*>(this));
    *out = plugin;
    return kOk;
}

kvResult FileManager::GetComponentManager(kvIComponentManager** out) {
    if (!out) return kNullPointer;
    *out = ComPtr<ComponentManager>::Share(components_.Get()).Detach();
    return kOk;
}

kvResult FileManager::GetImporter(uint32_t type, kvIImporter** out) {
    if (!out) return kNullPointer;
    *out = nullptr;
    return Guarded([&]() -> kvResult {
        if (importers_.empty()) BuildRegistry();
        bool listed = false;
        kvResult r = Create(importers_, type, IID_kvIImporter, reinterpret_cast<void**>(out), &listed);
        if (r == kOk) return kOk;
        // Only a type that no installed library provides is asked for; a library that failed
        // to make its object reports that failure as it is.
        if (listed) return r;
        // The type was unknown: kNotAvailable says that the request was taken, kFail that even
        // this did not work.
        return Failed(components_->RequestType(type)) ? kFail : kNotAvailable;
    });
}

kvResult FileManager::GetExporter(uint32_t type, kvIExporter** out) {
    if (!out) return kNullPointer;
    *out = nullptr;
    return Guarded([&]() -> kvResult {
        if (exporters_.empty()) BuildRegistry();
        bool listed = false;
        kvResult r = Create(exporters_, type, IID_kvIExporter, reinterpret_cast<void**>(out), &listed);
        if (r == kOk) return kOk;
        if (listed) return r;
        return Failed(components_->RequestType(type)) ? kFail : kNotAvailable;
    });
}

kvResult FileManager::OpenImporter(const char* path, uint32_t flag, kvIImporter** out) {
    if (!out) return kNullPointer;
    *out = nullptr;
    if (!path) return kNullPointer;
    ComPtr<kvIImporter> importer;
    kvResult r = GetImporter(TypeOfPath(path, 'i'), importer.Put());
    if (Failed(r)) return r;
    // If opening fails, importer releases the object and out remains null.
    r = importer->OpenFile(path, flag != 0);
    if (Failed(r)) return r;
    *out = importer.Detach();
    return r;
}

kvResult FileManager::GetExporterForFile(const char* path, kvIExporter** out) {
    if (!out) return kNullPointer;
    *out = nullptr;
    if (!path) return kNullPointer;
    return GetExporter(TypeOfPath(path, 'e'), out);
}

// Copies what it can: an attribute that cannot be read or cloned is skipped and the result is
// still kOk. Only a failing count is reported.
kvResult FileManager::CopyAttributes(kvIImporter* importer, kvIExporter* exporter) {
    if (!importer || !exporter) return kInvalidArg;
    int32_t count = 0;
    kvResult r = importer->GetAttributeCount(&count);
    if (Failed(r)) return r;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t key = 0;
        if (importer->GetAttributeKey(uint32_t(i), &key) != kOk) continue;
        ComPtr<kvIProperty> node;
        if (importer->GetAttribute(key, node.Put()) != kOk || !node) continue;
        ComPtr<kvIProperty> copy;
        // The exporter receives a clone, so the two sides do not share one property node.
        if (node->Clone(copy.Put()) == kOk && copy) exporter->SetAttribute(key, copy.Get());
    }
    return kOk;
}

kvResult FileManager::CopyImageData(kvIImporter* importer, kvIExporter* exporter) {
    if (!importer || !exporter) return kInvalidArg;
    std::vector<char> buffer;
    try {
        // This method does not run inside Guarded, so the allocation failure is caught here to
        // keep the exception from crossing the interface.
        buffer.resize(kBlockSize);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    // When the importer tells the length of its data, the copy stops there: an importer that
    // starts over after its last byte would otherwise deliver its data again and again when the
    // length is a multiple of the block size.
    void* whole = nullptr;
    uint32_t total = 0, totalKind = 0;
    bool known = importer->GetRawDataInfo(0, &whole, &total, &totalKind) == kOk;
    uint64_t copied = 0;
    for (;;) {
        uint32_t want = kBlockSize;
        if (known) {
            if (copied >= total) return kOk;
            // With a total of 250000 the blocks are 100000, 100000 and 50000, then the check above
            // ends the copy. That check also keeps the subtraction from going below zero.
            want = uint32_t(std::min<uint64_t>(kBlockSize, total - copied));
        }
        uint32_t count = 0, kind = 0;
        kvResult r = importer->ReadRawData(buffer.data(), want, &count, &kind);
        if (Failed(r)) return r;
        // An importer that claims more than the buffer holds is not trusted with it.
        if (count > want) return kFail;
        // An empty block ends the data; exporters refuse to write one.
        if (count == 0) return kOk;
        r = exporter->WriteRawData(buffer.data(), count, kind);
        if (Failed(r)) return r;
        copied += count;
        // A block shorter than asked for is taken as the last one.
        if (count != want) return kOk;
    }
}

}  // namespace kuvo
