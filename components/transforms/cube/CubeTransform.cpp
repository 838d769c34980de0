// The cube transform 'cube': between a sphere or fisheye image and the six faces of a cube. It
// paints nothing itself: the fisheye dewarp renders each face, the fisheye warp paints each face
// back, both obtained from the build manager that made this transform.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "basic/graphic/BufferPixmap.h"
#include "basic/simple/Exception.h"
#include "parallel/ParallelRows.h"
#include "runtime/ImageKinds.h"
#include "runtime/ImageObject.h"
#include "runtime/Managers.h"
#include "runtime/ObjectFactory.h"
#include "runtime/TransformBase.h"
#include "warp_geometry/DewarpPixmap.h"
#include "warp_geometry/WarpGeometry.h"

namespace kuvo {

// {3066B517-F31F-448F-81C2-75DEE780A796}
constexpr GUID CLSID_CubeTransform =
    KUVO_GUID(0x3066B517, 0xF31F, 0x448F, 0x81, 0xC2, 0x75, 0xDE, 0xE7, 0x80, 0xA7, 0x96);

namespace {

// Pan, tilt and rotation of each face in degrees: the strip ('cbst') and the face table (six
// 'cfac' or 'cfcs'). Positive tilt looks down.
const float kStripDegrees[6][3] = {{0, 0, 0},     {90, 0, 90}, {0, -90, 180},
                                   {-90, 0, -90}, {0, 90, 0},  {180, 0, 0}};
const float kFaceDegrees[6][3] = {{0, 0, 0}, {180, 0, 0}, {-90, 0, 0}, {90, 0, 0}, {0, -90, 0}, {0, 90, 0}};

// The squares of the faces of a strip or a face table (face k: columns k x size to (k + 1) x size,
// every row) as image objects over the table's own memory. The objects are made once and pointed
// at the call's table at each Execute: making an object and dropping it each create and close a
// system mutex (its lock), a round trip to the host's server under some hosts, twelve a call for
// six faces. They hold no reference to the table (the caller holds it for the call) and view
// nothing between calls.
class FaceViews {
public:
    FaceViews() = default;
    FaceViews(const FaceViews&) = delete;
    FaceViews& operator=(const FaceViews&) = delete;

    kvResult Point(kvIImage* table, int32_t k, int32_t size) {
        DewarpPixmap view(table);
        const PixelRows rows = view.Rows();
        if (rows.Empty() || rows.bytesPerPixel != 4 || rows.width < (k + 1) * size || rows.height != size)
            return kInvalidArg;
        const bool topDown = rows.rowBytes > 0;
        uint8_t* memory = (topDown ? rows.Row(0) : rows.Row(rows.height - 1)) + size_t(k) * size * 4;
        const uint32_t stride = uint32_t(topDown ? rows.rowBytes : -rows.rowBytes);
        if (!objects_[k]) {
            auto pixmap = std::make_unique<BufferPixmap>();
            ComPtr<kvIImage> object(new ImageObject(pixmap.get(), true));
            pixmaps_[k] = pixmap.release();
            objects_[k] = std::move(object);
        }
        return pixmaps_[k]->Attach(size, size, view.GetFormat(), topDown, memory, stride, nullptr, false)
                   ? kOk
                   : kFail;
    }
    kvIImage* Face(int32_t k) const { return objects_[k].Get(); }
    // Every face views nothing again.
    void Clear() {
        for (BufferPixmap* p : pixmaps_)
            if (p) p->DropBits();
    }

private:
    ComPtr<kvIImage> objects_[6];
    BufferPixmap* pixmaps_[6] = {};  // owned by the objects
};

}  // namespace

class CubeTransform : public TransformBase, public kvITransformCallback {
public:
    CubeTransform() {
        RegisterInterface(IID_kvITransformCallback, static_cast<kvITransformCallback*>(this));
        SetInfo("Kuvo Cube Transform", FourCC("cube"), "1.0.0.0");
        RegisterParameter(FourCC("rfvp"), &reference_, sizeof(reference_));
        for (int k = 0; k < 6; ++k) {
            strip_[k] =
                ViewPoint(kStripDegrees[k][0] * warp::kDegToRad, kStripDegrees[k][1] * warp::kDegToRad,
                          kStripDegrees[k][2] * warp::kDegToRad, 1.0f);
            faces_[k] = ViewPoint(kFaceDegrees[k][0] * warp::kDegToRad, kFaceDegrees[k][1] * warp::kDegToRad,
                                  kFaceDegrees[k][2] * warp::kDegToRad, 1.0f);
        }
        for (uint32_t sphere : {kImageSphere, kImageFisheye}) {
            AddConfiguration({{1, sphere, kFormatBGRA}}, {{6, kImageCubeFace, kFormatBGRA}});
            AddConfiguration({{1, sphere, kFormatBGRA}}, {{1, kImageCubeStrip, kFormatBGRA}});
            AddConfiguration({{1, sphere, kFormatBGRA}}, {{1, kImageCubeFaces, kFormatBGRA}});
            AddConfiguration({{6, kImageCubeFace, kFormatBGRA}}, {{1, sphere, kFormatBGRA}});
            AddConfiguration({{1, kImageCubeStrip, kFormatBGRA}}, {{1, sphere, kFormatBGRA}});
            AddConfiguration({{1, kImageCubeFaces, kFormatBGRA}}, {{1, sphere, kFormatBGRA}});
        }
    }
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE Execute(const ImageSlot* inputs, int32_t inputCount, ImageSlot* outputs,
                                       int32_t outputCount, kvITransformCallback* callback,
                                       int32_t cookie) override {
        return Guarded([&]() -> kvResult {
            const kvResult rc = BeginExecute(inputs, inputCount, outputs, outputCount, callback, cookie);
            if (rc != kOk) return rc;
            if (inputs[0].kind == kImageSphere || inputs[0].kind == kImageFisheye)
                return SphereToCube(inputs[0], outputs, outputCount);
            return CubeToSphere(inputs, inputCount, outputs[0]);
        });
    }

    // Each face's own progress, a sixth of the whole, on top of the face's base percentage.
    int32_t STDMETHODCALLTYPE Progress(int32_t percent, int32_t cookie) override {
        kvITransformCallback* caller = Callback();
        if (!caller) return 0;
        return caller->Progress(cookie + static_cast<int32_t>(static_cast<uint32_t>(percent) / 6u), Cookie());
    }

private:
    // The faces report through this transform only when its caller listens: without a callback a
    // face's run cannot be stopped, and the warp then keeps no copy of what it paints over.
    kvITransformCallback* FaceCallback() {
        return Callback() ? static_cast<kvITransformCallback*>(this) : nullptr;
    }

    // The dewarp or the warp of the faces, with this transform's reference view and no field of
    // view. Made by the host once and kept with this transform: making one asks the build manager
    // to find and load its library, a round trip to the host's server several times over.
    kvResult SubTransform(uint32_t type, kvITransform*& out) {
        ComPtr<kvITransform>& kept = type == FourCC("fshd") ? dewarp_ : warp_;
        if (!kept) {
            kvIUnknown* host = Host();
            if (!host) return kFail;
            ComPtr<kvIBuildManager> manager;
            kvResult rc = host->QueryInterface(IID_kvIBuildManager, manager.PutVoid());
            if (Failed(rc) || !manager) return Failed(rc) ? rc : kFail;
            rc = manager->CreateTransform(type, kept.Put());
            if (Failed(rc)) return rc;
            if (!kept) return kFail;
        }
        out = kept.Get();  // held by this transform: no reference of the call's own
        kvResult rc = out->SetParameter(FourCC("rfvp"), &reference_, sizeof(reference_));
        if (Failed(rc)) return rc;
        const uint8_t noFov = 0;
        return out->SetParameter(FourCC("ufov"), &noFov, 1);
    }

    // An output of exactly this size: made when it has no pixels, cleared to zero unless every
    // pixel is painted anyway (`cleared` false).
    static kvResult PrepareOutput(ImageSlot& slot, int32_t width, int32_t height, bool cleared = true) {
        if (!slot.image) warp::NewEmptyImage(&slot.image);
        int32_t w, h;
        warp::SizeOf(slot.image, w, h);
        if (w == 0 && h == 0) {
            const kvResult rc = warp::MakePixels(slot.image, width, height);
            if (Failed(rc)) return rc;
        } else if (w != width || h != height || warp::BytesPerPixelOf(slot.image) != 4) {
            return kInvalidArg;
        }
        DewarpPixmap view(slot.image);
        PixelRows rows = view.Rows();
        if (rows.Empty() || rows.bytesPerPixel != 4) return kInvalidArg;
        if (!cleared) return kOk;
        rows.Fill(0);
        return kOk;
    }

    kvResult SphereToCube(const ImageSlot& input, ImageSlot* outputs, int32_t outputCount) {
        kvITransform* dewarp = nullptr;
        kvResult rc = SubTransform(FourCC("fshd"), dewarp);
        if (Failed(rc)) return rc;
        int32_t W, H;
        warp::SizeOf(input.image, W, H);
        if (W <= 0 || H <= 0) return kInvalidArg;
        const int32_t c = RoundHalfAway((2.0f * W - 2.0f) / warp::kPi + 1.0f);

        kvIImage* faces[6] = {};
        const FacesCleared facesCleared{faceViews_};
        const bool strip = outputCount == 1 && outputs[0].kind == kImageCubeStrip;
        // The dewarp paints every pixel of a face from a sphere image (W x 2W); from a single
        // hemisphere it leaves what lies behind it, and a stopped run leaves the faces after it.
        const bool cleared = !(input.kind == kImageSphere && H == 2 * W) || Callback();
        if (outputCount == 1) {
            rc = PrepareOutput(outputs[0], 6 * c, c, cleared);
            if (rc != kOk) return rc;
            for (int k = 0; k < 6; ++k) {
                rc = faceViews_.Point(outputs[0].image, k, c);
                if (Failed(rc)) return rc;
                faces[k] = faceViews_.Face(k);
            }
        } else {
            for (int k = 0; k < 6; ++k) {
                rc = PrepareOutput(outputs[k], c, c, cleared);
                if (rc != kOk) return rc;
                faces[k] = outputs[k].image;  // held by the caller for the call
            }
        }
        for (int k = 0; k < 6; ++k) {
            ViewPointRecord view = (strip ? strip_[k] : faces_[k]).ToRecord();
            view.scale = static_cast<float>(c) / W;
            rc = dewarp->SetParameter(FourCC("vwpt"), &view, sizeof(view));
            if (Failed(rc)) return rc;
            ImageSlot in = input;
            ImageSlot out{kImageFlat, faces[k]};
            rc = dewarp->Execute(&in, 1, &out, 1, FaceCallback(), 100 * k / 6);
            if (rc != kOk) return rc;
        }
        return kOk;
    }

    kvResult CubeToSphere(const ImageSlot* inputs, int32_t inputCount, ImageSlot& output) {
        kvITransform* warpTransform = nullptr;
        kvResult rc = SubTransform(FourCC("fshw"), warpTransform);
        if (Failed(rc)) return rc;
        int32_t w0, a;
        warp::SizeOf(inputs[0].image, w0, a);
        if (a <= 0) return kInvalidArg;
        // The faces must be what their kind says: six squares of the same size.
        if (inputCount == 1 && w0 != 6 * a) return kInvalidArg;
        if (inputCount == 6)
            for (int k = 0; k < 6; ++k) {
                int32_t fw, fh;
                warp::SizeOf(inputs[k].image, fw, fh);
                if (fw != a || fh != a) return kInvalidArg;
            }
        int32_t c = RoundHalfAway((a - 1) * warp::kHalfPi + 1.0f);
        c = (c + 3) & ~3;
        rc = PrepareOutput(output, c, output.kind == kImageFisheye ? c : 2 * c);
        if (rc != kOk) return rc;
        const bool strip = inputCount == 1 && inputs[0].kind == kImageCubeStrip;
        const FacesCleared facesCleared{faceViews_};
        for (int k = 0; k < 6; ++k) {
            kvIImage* face = inputs[k < inputCount ? k : 0].image;  // held by the caller for the call
            if (inputCount == 1) {
                rc = faceViews_.Point(inputs[0].image, k, a);
                if (Failed(rc)) return rc;
                face = faceViews_.Face(k);
            }
            ViewPointRecord view = (strip ? strip_[k] : faces_[k]).ToRecord();
            view.scale = static_cast<float>(a) / c;
            rc = warpTransform->SetParameter(FourCC("vwpt"), &view, sizeof(view));
            if (Failed(rc)) return rc;
            ImageSlot in[2] = {{output.kind, output.image}, {kImageFlat, face}};
            rc = warpTransform->Execute(in, 2, nullptr, 0, FaceCallback(), 100 * k / 6);
            if (rc != kOk) return rc;
        }
        return kOk;
    }

    // The faces view the call's table only during the call.
    struct FacesCleared {
        FaceViews& views;
        ~FacesCleared() { views.Clear(); }
    };

    ViewPointRecord reference_ = kDefaultViewPoint;
    ComPtr<kvITransform> dewarp_, warp_;
    FaceViews faceViews_;
    ViewPoint strip_[6];
    ViewPoint faces_[6];
};

namespace {
const ComponentClass kClasses[] = {{CLSID_CubeTransform, 1.002f, &CreateComponent<CubeTransform>}};
}

}  // namespace kuvo

KUVO_COMPONENT_LIBRARY(kuvo::kClasses)
