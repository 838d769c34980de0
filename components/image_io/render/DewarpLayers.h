#pragma once
// The layers of the sphere renderer chain. Each layer derives virtually from CTileDewarp, so one
// object holds one geometry, one grid and one seam table; each layer's Render draws the views it
// is made for and hands every other one to the layer below:
//   CMmxAnySizeTileDewarp -> CAnySizeTileDewarp -> CLargeTileDewarp -> CSmoothTileDewarp
//   -> CSseTileDewarp -> CMmxTileDewarp -> CTileDewarp.
#include <cstdint>

#include "dewarp/ProcessorFeatures.h"
#include "render/TileDewarp.h"

namespace kuvo {

class CMmxTileDewarp : public virtual CTileDewarp {
public:
    CMmxTileDewarp();
    ~CMmxTileDewarp() override;
    int Render() override;
    bool MmxFlag() const { return mmx_ != 0; }
    // Lets a caller compare the layers on one machine (the flag is otherwise the processor's).
    void SetMmxFlag(bool on) { mmx_ = on ? 1 : 0; }

protected:
    int DrawMmx();
    uint8_t mmx_ = 0;
};

class CSseTileDewarp : public CMmxTileDewarp {
public:
    CSseTileDewarp();
    int Render() override;
    bool SseFlag() const { return sse_ != 0; }
    void SetSseFlag(bool on) { sse_ = on ? 1 : 0; }

protected:
    int DrawSse();
    int32_t sse_ = 0;
};

class CSmoothTileDewarp : public CSseTileDewarp {
public:
    enum : int32_t { kSmooth = 1, kSharpen = 2 };
    CSmoothTileDewarp() = default;
    int SetSourceSize(int width, int height) override;
    int SetOutputSize(int width, int height) override;
    DewarpImage* GetDrawTarget() override;
    int Render() override;
    // Nothing in the library sets these; callers that want interpolated views do, before they set
    // the source and destination.
    void SetSmoothing(int32_t flags) { smoothFlags_ = flags; }
    int32_t Smoothing() const { return smoothFlags_; }
    bool SmoothEnabled();

protected:
    bool SharpeningActive();
    int DrawSmooth(int bytesPerPixel);
    void Sharpen(int bytesPerPixel);

    int32_t smoothFlags_ = 0;
    MemoryImage intermediate_;
};

class CLargeTileDewarp : public virtual CSmoothTileDewarp {
public:
    CLargeTileDewarp() = default;
    int SetSourceSize(int width, int height) override;
    int Render() override;
    bool LargeFlag() const { return large_ != 0; }

protected:
    int DrawLarge();
    uint8_t large_ = 0;
    int32_t rowShift_ = 0;
};

class CAnySizeTileDewarp : public virtual CSmoothTileDewarp, public virtual CLargeTileDewarp {
public:
    CAnySizeTileDewarp();
    int SetSourceSize(int width, int height) override;
    int Render() override;
    bool PowerOfTwoFlag() const { return powerOfTwo_ != 0; }

protected:
    int DrawAnySize();
    // The sample rule: the source pixel when inside the square, else the background.
    const uint8_t* Sample(const uint8_t* base, int32_t stride, int bpp, uint32_t u, uint32_t v) const {
        if (u <= limitU_ && v <= limitV_)
            return base + static_cast<intptr_t>(v >> 10) * stride + static_cast<intptr_t>(u >> 10) * bpp;
        return background_;
    }

    uint8_t powerOfTwo_ = 0;
    uint32_t limitU_ = 0;
    uint32_t limitV_ = 0;
    const uint8_t* background_;
    uint8_t backgroundValue_[4] = {0, 0, 0, 0};
};

class CMmxAnySizeTileDewarp : public virtual CAnySizeTileDewarp {
public:
    CMmxAnySizeTileDewarp() = default;
    int Render() override;

protected:
    int DrawMmxAnySize();
};

}  // namespace kuvo
