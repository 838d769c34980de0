#pragma once
// The controller, navigators and script player as the engine's top view builds them: each tells
// the host what it is about to do through the notification messages, and takes the host's
// answer (a veto, an edited record) before it acts.
#include "engine/Controller.h"
#include "engine/api/KvoView.h"

namespace kuvo::viewer {

// A media item as the interface records carry it (name cut to fit).
void ToMediaInfo(const CMediaItem& item, kvoMediaInfo& info);
CMediaItem FromMediaInfo(const kvoMediaInfo& info);
// In place: the item's extra data stays.
void FromMediaInfo(const kvoMediaInfo& info, CMediaItem& item);
// A hot spot as the notifications carry it (name at most 255 characters, label 511).
void FillHotSpotInfo(const CHotSpot& hot, kvoHotSpotInfo& info);
void FillScriptCmd(const CScriptLine& line, kvoScriptCmd& cmd);
void TakeScriptCmd(const kvoScriptCmd& cmd, CScriptLine& line);

class CScriptPlayer : public CBasicScriptPlayer {
public:
    using CBasicScriptPlayer::CBasicScriptPlayer;
    int Execute() override;
    void StopAndDiscard() override;
    void SetState(int state) override;
};

class CMouseNavigator : public CScriptMouseNavigator {
public:
    using CScriptMouseNavigator::CScriptMouseNavigator;
    LRESULT SelectCursor(int kind, int index) override;
    LRESULT DrawTypeIcon(const CHotSpot& hot, HDC dc, int x, int y) override;
    LRESULT DrawTargetIcon(const CHotSpot& hot, HDC dc, int x, int y) override;
    void NoteMove(int x, int y) override;
    int AcceptsType(const CHotSpot& hot) override;
    void ShowLabel(int x, int y) override;
};

class CKeyNavigator : public CScriptKeyNavigator {
public:
    using CScriptKeyNavigator::CScriptKeyNavigator;
    LRESULT DrawMarkerIcon(HDC dc, POINT point, int mediaType) override;
    void NoteMove(int x, int y) override;
    int AcceptsType(const CHotSpot& hot) override;
    void ShowLabel(int x, int y) override;
};

class CUIController : public CScriptController {
public:
    using CScriptController::CScriptController;
    int OnRButtonDown(UINT flags, POINT point) override;
    void SetMethod(int method) override;

protected:
    std::unique_ptr<CBasicMouseNavigator> MakeMouse() override;
    std::unique_ptr<CBasicKeyNavigator> MakeKeys() override;
    std::unique_ptr<CBasicScriptPlayer> MakePlayer() override;
};

}  // namespace kuvo::viewer
