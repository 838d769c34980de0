/*
 * Defines the concrete importers and exporters and lists them in a table with class id, version
 * and creation function. An exporter chooses the signature, bit depth, coding byte and quality
 * that it passes to SaveVariant. An importer looks at the coding bytes of the loaded header to
 * decide whether the document is its own and whether raw data is allowed. The coding bytes tie the
 * two sides together, so a code changed in an exporter must also be changed in the matching
 * importer.
 */
#include "plugin/NativeClasses.h"

namespace kuvo {

namespace {

// Takes 103, 107 to 109, 119 to 138, 141 to 147, 153 and 154. The gaps matter: 139, 140, 156 and
// 157 belong to the archive and editable importers, 1 and 101 to the GBU one. The codes that
// DistKuvoExporter writes all fall inside.
bool IsDistributableCode(uint8_t q) {
    return q == 103 || (q >= 107 && q <= 109) || (q >= 119 && q <= 138) || (q >= 141 && q <= 147) ||
           q == 153 || q == 154;
}

// Depth, code and quality are fixed here, so the "cmpl" property does not change them; Export
// still uses quality_ to decide whether FillOutsideCircle runs.
class ArchiveKuvoExporter : public KuvoExporter {
public:
    ArchiveKuvoExporter() { SetInfo("Archive Kuvo Image Exporter", "1.1.0.0", FourCC("kvae")); }
    kvResult WriteVariant(kvIOutputStream* s) override {
        return SaveVariant(s, kGoldSignature, 32, 156, 100);
    }

protected:
    // Asked by WriteImageBlock and WriteRawData before they store anything; a refused kind comes
    // back to the caller as kKindMismatch.
    bool AcceptsKind(uint32_t kind) const override { return kind == kRawKva2; }
};

class EditableKuvoExporter : public KuvoExporter {
public:
    EditableKuvoExporter() { SetInfo("Editable Kuvo Image Exporter", "1.0.0.0", FourCC("kvpe")); }
    kvResult WriteVariant(kvIOutputStream* s) override {
        return SaveVariant(s, kGoldSignature, 32, 157, 100);
    }

protected:
    bool AcceptsKind(uint32_t kind) const override { return kind == kRawKvp2; }
};

class DistKuvoExporter : public KuvoExporter {
public:
    DistKuvoExporter() { SetInfo("Distributable Kuvo Image Exporter", "1.1.0.0", FourCC("kvoe")); }
    kvResult WriteVariant(kvIOutputStream* s) override {
        int depth = 16, code = 0, quality = 100;
        // Kind 0 means that no undecoded data was stored and the picture's pixels are coded with
        // quality_. For the other kinds the kind alone fixes depth, code and quality.
        switch (rawKind_) {
            case 0:
                // Quality 100 goes out at depth 32, anything lower at depth 16. A "cmpl" byte of
                // 100 gives quality 100 and code 153; a byte of 50 gives 37 + 25 = 62 and code
                // 144, or 145 for a proof.
                if (quality_ == 100) {
                    depth = 32;
                    code = proof_ ? 154 : 153;
                } else {
                    code = proof_ ? 145 : 144;
                    quality = quality_;
                }
                break;
            case FourCC("icdp"):
                code = 147;
                quality = 93;
                break;
            case FourCC("kvcd"):
                code = 143;
                quality = 93;
                break;
            case FourCC("kvj0"):
                code = 119;
                quality = 70;
                break;
            case FourCC("kvj1"):
                code = 141;
                quality = 70;
                break;
            case FourCC("kvj2"):
                code = 144;
                quality = 70;
                break;
            // Sealed DIB data came from a true-colour section and goes back into one.
            case FourCC("kvob"):
                depth = 32;
                code = 153;
                break;
            // The two proof kinds use the codes of proofs made from pixels: 154 here, 145 for
            // "prfj".
            case FourCC("prfb"):
                depth = 32;
                code = 154;
                break;
            case FourCC("prfj"):
                code = 145;
                quality = 70;
                break;
            default:
                return kKindMismatch;
        }
        return SaveVariant(s, kBubbleSignature, depth, code, quality);
    }

protected:
    // Must list the same kinds as the switch in WriteVariant. A kind listed only here would be
    // stored and then fail at Export with kKindMismatch.
    bool AcceptsKind(uint32_t kind) const override {
        switch (kind) {
            case FourCC("icdp"):
            case FourCC("kvcd"):
            case FourCC("kvj0"):
            case FourCC("kvj1"):
            case FourCC("kvj2"):
            case FourCC("kvob"):
            case FourCC("prfb"):
            case FourCC("prfj"):
                return true;
            default:
                return false;
        }
    }
};

class ArchiveKuvoImporter : public KuvoImporter {
public:
    ArchiveKuvoImporter() { SetInfo("Archive Kuvo Image Importer", "1.1.0.0", FourCC("kvai")); }
    bool AcceptsDocument() override {
        return doc_.Header().quality32 == 139 || doc_.Header().quality32 == 156;
    }
    // Both codes open, but raw data is allowed only for 156, the one that ArchiveKuvoExporter
    // writes.
    bool AllowsRawData() override { return doc_.Header().quality32 == 156; }
};

class EditableKuvoImporter : public KuvoImporter {
public:
    EditableKuvoImporter() { SetInfo("Editable Kuvo Image Importer", "1.0.0.0", FourCC("kvpi")); }
    bool AcceptsDocument() override {
        return doc_.Header().quality32 == 140 || doc_.Header().quality32 == 157;
    }
    // The same split as for archives: 157 is what EditableKuvoExporter writes, while 140 opens
    // without raw data.
    bool AllowsRawData() override { return doc_.Header().quality32 == 157; }
};

class DistKuvoImporter : public KuvoImporter {
public:
    DistKuvoImporter() { SetInfo("Distributable Kuvo Image Importer", "1.1.0.0", FourCC("kvoi")); }
    // A file whose only image is the true-colour section (written at quality 100) is one of ours
    // too: its coding byte is the true-colour one.
    bool AcceptsDocument() override {
        const BubbleHeader& h = doc_.Header();
        return IsDistributableCode(h.quality16) ||
               (h.image16Size == 0 && h.image8Size == 0 && IsDistributableCode(h.quality32));
    }
    // Any nonzero segment code, whatever the coding byte, rules out raw data.
    bool AllowsRawData() override { return doc_.Header().segmentCode == 0; }
};

// Keeps the acceptance and raw data rules of its base; only the texts and the type differ, set
// after the base constructor has set its own.
class BubImporter : public DistKuvoImporter {
public:
    BubImporter() { SetInfo("Bubble Image Importer", "1.1.0.0", FourCC("bubi")); }
};

class GBUImporter : public KuvoImporter {
public:
    GBUImporter() { SetInfo("GBU Image Importer", "1.0.0.0", FourCC("gbui")); }
    bool AcceptsDocument() override { return doc_.Header().quality32 == 1 || doc_.Header().quality32 == 101; }
    bool AllowsRawData() override { return doc_.Header().quality32 == 1; }
};

}  // namespace

const ComponentClass kNativeClasses[8] = {
    {CLSID_ArchiveKuvoExporter, 1.102f, &CreateComponent<ArchiveKuvoExporter>},
    {CLSID_ArchiveKuvoImporter, 1.102f, &CreateComponent<ArchiveKuvoImporter>},
    {CLSID_EditableKuvoImporter, 1.002f, &CreateComponent<EditableKuvoImporter>},
    {CLSID_EditableKuvoExporter, 1.002f, &CreateComponent<EditableKuvoExporter>},
    {CLSID_GBUImporter, 1.002f, &CreateComponent<GBUImporter>},
    {CLSID_DistKuvoExporter, 1.102f, &CreateComponent<DistKuvoExporter>},
    {CLSID_DistKuvoImporter, 1.102f, &CreateComponent<DistKuvoImporter>},
    {CLSID_BubImporter, 1.102f, &CreateComponent<BubImporter>},
};

}  // namespace kuvo
