// The filters' settings dialogs from the libraries' own templates, driven through their
// controls: trackbars and number fields follow each other, values are kept in range, OK keeps
// the values and the box's state; every change re-renders the live preview, whose pixels are the
// filter's transforms run directly on the scaled preview image; the levels histogram counts that
// preview and is dragged through its window's events.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "LevelsDialog.h"
#include "SceneTestSupport.h"
#include "TestSupport.h"
#include "XformTesting.h"
#include "base/testing/DirectTransforms.h"
#include "basic/event/Event.h"
#include "filters/base/SliderFilterDialog.h"
#include "filters/base/SliderFilterPlugin.h"
#include "object/Result.h"
#include "runtime/FCWPixmap.h"

// The trackbar messages, after windows.h.
#include <commctrl.h>

using namespace kuvo;
using namespace kuvo::testing;

namespace {

using Dialog = SliderFilterDialog;

std::string Text(HWND dialog, int id) {
    char text[128] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

LRESULT Position(HWND dialog, int id) { return SendDlgItemMessageA(dialog, id, TBM_GETPOS, 0, 0); }

// A trackbar moved as the user moves it: its position, then the scroll notice to the dialog.
void Scroll(HWND dialog, int id, int32_t position) {
    HWND bar = GetDlgItem(dialog, id);
    SendMessageA(bar, TBM_SETPOS, TRUE, position);
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(bar));
}

struct Library {
    explicit Library(const char* name) {
        module = LoadOrFail(ProgramDir() + "\\Plugins\\Filters\\" + name + ".dll");
        // The dialogs linked into the test run the library's own template.
        ModalDialog::SetResourceModule(module);
    }
    ~Library() {
        ModalDialog::SetResourceModule(nullptr);
        if (module) FreeLibrary(module);
    }
    HMODULE module = nullptr;
};

std::vector<std::string> gMessages;
int WINAPI RecordMessage(HWND, const char* text, const char*, UINT) {
    gMessages.push_back(text);
    return IDOK;
}

// A Framework event as the control's window raises it; whether a listener consumed it.
bool Raise(kuvo::Window& window, Event* event, kvIEvent* asEvent) {
    window.Dispatch(asEvent);
    const bool consumed = event->Consumed();
    asEvent->Release();
    return consumed;
}
bool Mouse(kuvo::Window& window, uint32_t code, int32_t x, int32_t y, uint32_t buttons) {
    auto* event = new MouseEvent(code, &window, Point(x, y), buttons);
    return Raise(window, event, event);
}
bool Key(kuvo::Window& window, uint32_t code, uint32_t key) {
    auto* event = new KeyEvent(code, &window, key, 0);
    return Raise(window, event, event);
}

}  // namespace

TEST(SliderDialog, TrackbarsAndFieldsFollowEachOtherAndOkKeepsTheValues) {
    Library library("bright_contrast_filter");
    ASSERT_TRUE(library.module);
    Dialog dialog(2, {-100, 100}, {-100, 100}, 10, -20, FilterTarget{nullptr, FourCC("proj")});
    HWND window = dialog.Create();
    ASSERT_TRUE(window);
    char caption[64] = {};
    GetWindowTextA(window, caption, sizeof caption);
    EXPECT_STREQ("Brightness/Contrast", caption);
    EXPECT_EQ("10", Text(window, Dialog::kFirstField));
    EXPECT_EQ("-20", Text(window, Dialog::kSecondField));
    EXPECT_EQ(10, Position(window, Dialog::kFirstTrackbar));
    EXPECT_EQ(-20, Position(window, Dialog::kSecondTrackbar));
    EXPECT_EQ("Apply to all selected scenes", Text(window, Dialog::kApplyToAll));

    // Typing moves the trackbar and refreshes the preview; out-of-range text is held to the range.
    const int refreshes = dialog.Refreshes();
    SetDlgItemTextA(window, Dialog::kFirstField, "35");
    EXPECT_EQ(35, dialog.Value(0));
    EXPECT_EQ(35, Position(window, Dialog::kFirstTrackbar));
    EXPECT_GT(dialog.Refreshes(), refreshes);
    SetDlgItemTextA(window, Dialog::kSecondField, "-500");
    EXPECT_EQ(-100, dialog.Value(1));
    EXPECT_EQ(-100, Position(window, Dialog::kSecondTrackbar));
    // Moving a trackbar shows its position in the field, which stores it.
    Scroll(window, Dialog::kSecondTrackbar, 50);
    EXPECT_EQ("50", Text(window, Dialog::kSecondField));
    EXPECT_EQ(50, dialog.Value(1));
    EXPECT_EQ(35, dialog.Value(0));

    CheckDlgButton(window, Dialog::kApplyToAll, BST_CHECKED);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(dialog.ApplyToAll());
    EXPECT_EQ(35, dialog.Value(0));
    EXPECT_EQ(50, dialog.Value(1));
    DestroyWindow(window);
}

TEST(SliderDialog, OneValueDialogRefreshesOnEveryScrollAndNamesSourceImages) {
    Library library("sharpen_blur_filter");
    ASSERT_TRUE(library.module);
    Dialog dialog(1, {-5, 5}, {0, 0}, 0, 0, FilterTarget{nullptr, FourCC("simg")});
    HWND window = dialog.Create();
    ASSERT_TRUE(window);
    EXPECT_EQ("0", Text(window, Dialog::kFirstField));
    EXPECT_EQ("Apply to source images\nof all selected scenes", Text(window, Dialog::kApplyToAll));
    EXPECT_EQ(nullptr, GetDlgItem(window, Dialog::kSecondTrackbar));
    Scroll(window, Dialog::kFirstTrackbar, -3);
    EXPECT_EQ(-3, dialog.Value(0));
    EXPECT_EQ("-3", Text(window, Dialog::kFirstField));
    const int refreshes = dialog.Refreshes();
    Scroll(window, Dialog::kFirstTrackbar, -3);  // no change, still a refresh
    EXPECT_EQ(refreshes + 1, dialog.Refreshes());
    SetDlgItemTextA(window, Dialog::kFirstField, "9");
    EXPECT_EQ(5, dialog.Value(0));
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_FALSE(dialog.ApplyToAll());
    DestroyWindow(window);
}

// Each thumb stands where its value lies on the channel from the moment the dialog opens, also for
// the value the trackbar starts with (0) on ranges that reach below it.
TEST(SliderDialog, ThumbsOpenWhereTheirValuesAre) {
    struct Case {
        const char* library;
        int count;
        SliderFilterDialog::Range first, second;
        int32_t firstValue, secondValue;
    } cases[] = {
        {"bright_contrast_filter", 2, {-100, 100}, {-100, 100}, 0, 0},
        {"bright_contrast_filter", 2, {-100, 100}, {-100, 100}, 50, -100},
        {"hue_sat_filter", 2, {-180, 180}, {-100, 100}, 0, 0},
        {"sharpen_blur_filter", 1, {-5, 5}, {0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.library) + " " + std::to_string(c.firstValue) + " " +
                     std::to_string(c.secondValue));
        Library library(c.library);
        ASSERT_TRUE(library.module);
        Dialog dialog(c.count, c.first, c.second, c.firstValue, c.secondValue,
                      FilterTarget{nullptr, FourCC("proj")});
        HWND window = dialog.Create();
        ASSERT_TRUE(window);
        const SliderFilterDialog::Range ranges[2] = {c.first, c.second};
        const int32_t values[2] = {c.firstValue, c.secondValue};
        for (int i = 0; i < c.count; ++i) {
            HWND bar = GetDlgItem(window, i == 0 ? Dialog::kFirstTrackbar : Dialog::kSecondTrackbar);
            EXPECT_EQ(values[i], SendMessageA(bar, TBM_GETPOS, 0, 0)) << i;
            RECT thumb{}, channel{};
            SendMessageA(bar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
            SendMessageA(bar, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
            // The thumb's middle runs from the channel's first usable pixel to its last one.
            const int half = (thumb.right - thumb.left) / 2;
            const int from = channel.left + half, to = channel.right - half;
            const int expected =
                from + (to - from) * (values[i] - ranges[i].min) / (ranges[i].max - ranges[i].min);
            EXPECT_NEAR((thumb.left + thumb.right) / 2, expected, 2) << i;
        }
        DestroyWindow(window);
    }
}

TEST(LevelsDialogTest, OpensNeutralOnRgbAndKeepsEachChannelsRecord) {
    Library library("levels_filter");
    ASSERT_TRUE(library.module);
    LevelsDialog dialog(FilterTarget{nullptr, FourCC("simg")});
    HWND window = dialog.Create();
    ASSERT_TRUE(window);
    using D = LevelsDialog;
    const int fields[] = {D::kInputBlack, D::kGamma, D::kInputWhite, D::kOutputBlack, D::kOutputWhite};
    auto shown = [&] {
        std::string all;
        for (int id : fields) all += Text(window, id) + " ";
        return all;
    };
    EXPECT_EQ("0 1.00 255 0 255 ", shown());
    EXPECT_EQ(4, SendDlgItemMessageA(window, D::kChannel, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(0, SendDlgItemMessageA(window, D::kChannel, CB_GETCURSEL, 0, 0));
    EXPECT_EQ("Apply to source images\nof all selected scenes", Text(window, D::kApplyToAll));

    // Typed text is stored as typed and held to the range when the field loses the focus, with
    // the number field's message.
    SetDlgItemTextA(window, D::kInputBlack, "300");
    EXPECT_EQ(300, dialog.Records()[kLevelsComposite].inputBlack);
    gMessages.clear();
    NumberField::SetMessageFunction(&RecordMessage);
    SendDlgItemMessageA(window, D::kInputBlack, WM_KILLFOCUS, 0, 0);
    NumberField::SetMessageFunction(nullptr);
    EXPECT_EQ("255", Text(window, D::kInputBlack));
    EXPECT_EQ(255, dialog.Records()[kLevelsComposite].inputBlack);
    EXPECT_EQ(std::vector<std::string>{"An integer between 0 and 255 is required.\nClosest value inserted."},
              gMessages);
    SetDlgItemTextA(window, D::kInputBlack, "20");
    SetDlgItemTextA(window, D::kGamma, "1.5");
    EXPECT_FLOAT_EQ(1.5f, dialog.Records()[kLevelsComposite].gamma);

    // "Red" shows the red record, still neutral; the composite keeps its edits.
    SendDlgItemMessageA(window, D::kChannel, CB_SETCURSEL, 1, 0);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(D::kChannel, CBN_SELCHANGE), 0);
    EXPECT_EQ(1, dialog.Channel());
    EXPECT_EQ("0 1.00 255 0 255 ", shown());
    EXPECT_EQ(20, dialog.Records()[kLevelsComposite].inputBlack);

    // A drag of the input white handle through the events of the control's window changes the
    // field, which stores the red record's value.
    HWND histogram = GetDlgItem(window, D::kHistogram);
    RECT client;
    GetClientRect(histogram, &client);
    const RECT white = dialog.Histogram().GetHandleRect(kInputWhiteHandle, client);
    const int32_t x = (white.left + white.right) / 2, y = white.top + 2;
    kuvo::Window& events = dialog.Histogram().ControlWindow();
    ASSERT_EQ(histogram, events.GetHandle());
    Mouse(events, 4, x, y, LevelsHistogram::kLeftButton);
    Mouse(events, 0x20, x - 55, y, LevelsHistogram::kLeftButton);
    Mouse(events, 8, x - 55, y, LevelsHistogram::kLeftButton);
    EXPECT_EQ("200", Text(window, D::kInputWhite));
    EXPECT_EQ(200, dialog.Records()[kLevelsRed].inputWhite);
    EXPECT_EQ(-1, dialog.Histogram().ActiveHandle());
    EXPECT_TRUE(Key(events, 2, '7'));
    EXPECT_FALSE(Key(events, 2, 'A'));
    // The histogram takes the focus when the pointer enters it; a field that loses it to the
    // histogram gets it back at once, another control does not.
    HWND field = GetDlgItem(window, D::kInputWhite);
    SetFocus(field);
    ASSERT_EQ(field, GetFocus());
    SetFocus(histogram);
    EXPECT_EQ(field, GetFocus());
    SetFocus(GetDlgItem(window, IDOK));
    SetFocus(histogram);
    EXPECT_EQ(histogram, GetFocus());

    CheckDlgButton(window, D::kApplyToAll, BST_CHECKED);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(dialog.ApplyToAll());
    DestroyWindow(window);
}

namespace {

// What the dialog's modal loop meets on its first timer tick: the fields set, the box set, then
// OK or Cancel.
struct Answer {
    const char* caption;
    int field;
    const char* text;
    bool check;
    int button;
    bool seen = false;
    std::vector<std::pair<int, const char*>> more = {};  // further fields, set after the first
};
Answer* gAnswer = nullptr;

void CALLBACK AnswerDialog(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = kuvo::testing::FindThreadDialog(gAnswer->caption);
    if (!dialog) return;
    KillTimer(nullptr, timer);
    gAnswer->seen = true;
    SetDlgItemTextA(dialog, gAnswer->field, gAnswer->text);
    for (const auto& [field, text] : gAnswer->more) SetDlgItemTextA(dialog, field, text);
    CheckDlgButton(dialog, 1002, gAnswer->check ? BST_CHECKED : BST_UNCHECKED);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(gAnswer->button, BN_CLICKED), 0);
}

}  // namespace

TEST(FilterConfigure, TheDialogDecidesTheScopeAndTheValues) {
    struct Case {
        const char* file;
        GUID classId;
        Answer answer;
        kvResult expected;
        uint32_t scope;
    } cases[] = {
        {"levels_filter", CLSID_LevelsPlugin, {"Levels", 1051, "20", true, IDOK}, kOk, 2},
        {"levels_filter", CLSID_LevelsPlugin, {"Levels", 1051, "20", true, IDCANCEL}, kNotCompleted, 9},
        {"sharpen_blur_filter",
         KUVO_GUID(0x763A02B5, 0x16B9, 0x40F7, 0x94, 0xE4, 0x7A, 0x97, 0x4A, 0x1F, 0x9A, 0xD0),
         {"Sharpen/Blur", 1045, "-2", false, IDOK},
         kOk,
         1},
        {"bright_contrast_filter",
         KUVO_GUID(0x5E1BD612, 0x053B, 0x4F77, 0xAB, 0xBF, 0xB7, 0x5E, 0x0E, 0xB7, 0x0F, 0xF7),
         {"Brightness/Contrast", 1045, "30", true, IDOK},
         kOk,
         2},
        {"hue_sat_filter",
         KUVO_GUID(0x670BD45A, 0xBDDD, 0x4425, 0x97, 0xD3, 0x4A, 0x6F, 0xD9, 0xB8, 0xA3, 0xAC),
         {"Hue/Saturation", 1049, "50", true, IDCANCEL},
         kNotCompleted,
         9},
    };
    for (Case& c : cases) {
        Library library(c.file);
        ASSERT_TRUE(library.module);
        auto entry = reinterpret_cast<kvoGetObjectFactoryFn>(
            reinterpret_cast<void*>(GetProcAddress(library.module, "kvoGetObjectFactory")));
        kvIObjectFactory* factory = nullptr;
        entry(&factory);
        kvIFilter* filter = nullptr;
        ASSERT_EQ(kOk, factory->CreateInstance(c.classId, IID_kvIFilter, reinterpret_cast<void**>(&filter)));
        SceneLibrary scenes("hemi2_source");
        ComPtr<RecordingHost> host(new RecordingHost);
        ComPtr<kvISceneType> scene(scenes.NewScene(host.Get(), FourCC("2hmi")));
        ASSERT_TRUE(scene);
        const std::vector<uint8_t> picture = TestPicture(64, 128, 3);
        ComPtr<kvIImage> image = NewImage(64, 128, picture);
        ASSERT_EQ(kOk, scene->SetKindImage(FourCC("vsph"), image.Get()));
        ASSERT_EQ(kOk, scene->SetCurrentKind(FourCC("vsph")));
        filter->SetWorkspace(host.Get());
        gAnswer = &c.answer;
        SetTimer(nullptr, 0, 1, &AnswerDialog);
        uint32_t scope = 9;
        EXPECT_EQ(c.expected, filter->Configure(scene.Get(), FourCC("proj"), 0, nullptr, &scope)) << c.file;
        EXPECT_TRUE(c.answer.seen) << c.file;
        EXPECT_EQ(c.scope, scope) << c.file;
        // The dialog's values are what the next Apply uses.
        if (c.expected == kOk) {
            ASSERT_EQ(kOk, filter->Apply(scene.Get(), FourCC("proj"), 0)) << c.file;
            EXPECT_NE(picture, PixelsOf(image.Get())) << c.file;
        }
        filter->Release();
        factory->Release();
    }
}

namespace {

// The pixels of a pixmap, row after row.
std::vector<uint8_t> PixelBytes(const Pixmap& pixmap) {
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < pixmap.GetHeight(); ++y) {
        const uint8_t* row = pixmap.GetPixelAddress(0, y);
        bytes.insert(bytes.end(), row, row + size_t(pixmap.GetWidth()) * 4);
    }
    return bytes;
}

// A two-hemisphere scene showing a picture of w x h, with its host.
struct PreviewScene {
    SceneLibrary library{"hemi2_source"};
    ComPtr<RecordingHost> host{new RecordingHost};
    ComPtr<kvISceneType> scene;
    ComPtr<kvIImage> image;
    std::vector<uint8_t> picture;
    PreviewScene(int32_t w, int32_t h) : picture(TestPicture(w, h, 7)) {
        scene.Reset(library.NewScene(host.Get(), FourCC("2hmi")));
        EXPECT_TRUE(scene);
        if (!scene) return;
        image = NewImage(w, h, picture);
        EXPECT_EQ(kOk, scene->SetKindImage(FourCC("vsph"), image.Get()));
        EXPECT_EQ(kOk, scene->SetCurrentKind(FourCC("vsph")));
    }
    // The scene's image scaled as the preview scales it.
    BufferPixmap Scaled(const Size& size) const {
        ImagePixmap view(image.Get());
        BufferPixmap scaled;
        ScaleImageNearest(view, scaled, size);
        return scaled;
    }
};

// The transforms run directly, one after the other, on a copy of the scaled image: each step a
// type and its parameter bytes ('lvls': the three 20-byte records, else 'levl').
std::vector<uint8_t> RunDirectly(const BufferPixmap& scaled,
                                 const std::vector<std::pair<const char*, std::string>>& steps) {
    DirectTransforms direct;
    ComPtr<kvIImage> copy = NewImage(scaled.GetWidth(), scaled.GetHeight(), PixelBytes(scaled));
    for (const auto& step : steps) {
        if (std::string(step.first) == "lvls")
            direct.Run(copy.Get(), "lvls",
                       {{"rlev", step.second.substr(0, 20)},
                        {"glev", step.second.substr(20, 20)},
                        {"blev", step.second.substr(40, 20)}});
        else
            direct.Run(copy.Get(), step.first, {{"levl", step.second}});
    }
    return PixelsOf(copy.Get());
}

// The frame the kernel last drew for the preview.
std::vector<uint8_t> DrawnFrame(FilterPreview& preview) {
    ComPtr<kvIImage> frame;
    if (!preview.Host() || preview.Host()->GetImage(frame.Put()) < 0 || !frame) return {};
    return PixelsOf(frame.Get());
}

std::string LevelsBytes(const LevelsRecord& r, const LevelsRecord& g, const LevelsRecord& b) {
    return Bytes(r) + Bytes(g) + Bytes(b);
}

}  // namespace

TEST(LevelsDialogTest, ThePreviewShowsBothPassesOnTheScaledImageAndTheHistogramCountsIt) {
    Library library("levels_filter");
    ASSERT_TRUE(library.module);
    PreviewScene s(320, 640);
    ComPtr<LevelsPlugin> levels(new LevelsPlugin);
    using D = LevelsDialog;
    LevelsDialog dialog(FilterTarget{s.scene.Get(), FourCC("proj"), 0, Size(256, 512)}, levels.Get());
    HWND window = dialog.Create();
    ASSERT_TRUE(window);
    ASSERT_NE(nullptr, dialog.Preview().Renderer()) << "the kernel library beside the program";
    const BufferPixmap scaled = s.Scaled(Size(256, 512));
    ASSERT_EQ(256, dialog.Preview().PreviewPixmap().GetWidth());
    ASSERT_EQ(512, dialog.Preview().PreviewPixmap().GetHeight());

    // The histogram counts the scaled preview: two circles of radius 127, as the preview shows
    // them before any adjustment.
    ChannelHistogram expected;
    expected.SetSource(&scaled);
    ASSERT_EQ(2u * 50696u, expected.Count());
    for (int i = 0; i < 256; ++i)
        ASSERT_FLOAT_EQ(expected.Bin(1, i), dialog.Histogram().GetBinValue(2, i)) << i;

    // A typed value re-renders the preview with both passes, and the kernel draws it.
    const int runs = dialog.Preview().Runs();
    const std::vector<uint8_t> neutralFrame = DrawnFrame(dialog.Preview());
    ASSERT_FALSE(neutralFrame.empty());
    SetDlgItemTextA(window, D::kInputBlack, "40");
    SetDlgItemTextA(window, D::kGamma, "1.6");
    EXPECT_GT(dialog.Preview().Runs(), runs);
    EXPECT_NE(neutralFrame, DrawnFrame(dialog.Preview()));
    EXPECT_EQ(kOk, dialog.Preview().LastResult());
    LevelsRecord composite = {40, 1.6f, 255, 0, 255};
    EXPECT_NE(PixelBytes(scaled), PixelBytes(dialog.Preview().PreviewPixmap()));
    EXPECT_EQ(RunDirectly(scaled, {{"lvls", LevelsBytes(kNeutralLevels, kNeutralLevels, kNeutralLevels)},
                                   {"lvls", LevelsBytes(composite, composite, composite)}}),
              PixelBytes(dialog.Preview().PreviewPixmap()));

    // A drag of the green channel's output white through the window's events: the field, the
    // record and the preview follow.
    SendDlgItemMessageA(window, D::kChannel, CB_SETCURSEL, 2, 0);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(D::kChannel, CBN_SELCHANGE), 0);
    RECT client;
    GetClientRect(GetDlgItem(window, D::kHistogram), &client);
    const RECT at = dialog.Histogram().GetHandleRect(kOutputWhiteHandle, client);
    kuvo::Window& events = dialog.Histogram().ControlWindow();
    Mouse(events, 4, at.left + 5, at.top + 2, LevelsHistogram::kLeftButton);
    Mouse(events, 0x20, at.left + 5 - 75, at.top + 2, LevelsHistogram::kLeftButton);
    Mouse(events, 2, at.left + 5 - 75, at.top + 2, 0);  // leaving ends the drag
    EXPECT_EQ(-1, dialog.Histogram().ActiveHandle());
    EXPECT_EQ("180", Text(window, D::kOutputWhite));
    LevelsRecord green = kNeutralLevels;
    green.outputWhite = 180;
    const std::vector<uint8_t> adjusted =
        RunDirectly(scaled, {{"lvls", LevelsBytes(kNeutralLevels, green, kNeutralLevels)},
                             {"lvls", LevelsBytes(composite, composite, composite)}});
    EXPECT_EQ(adjusted, PixelBytes(dialog.Preview().PreviewPixmap()));

    // "RGB" again counts the preview as it now shows; the other channels keep the unadjusted
    // counts.
    SendDlgItemMessageA(window, D::kChannel, CB_SETCURSEL, 0, 0);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(D::kChannel, CBN_SELCHANGE), 0);
    EXPECT_EQ("40 1.60 255 0 255", Text(window, D::kInputBlack) + " " + Text(window, D::kGamma) + " " +
                                       Text(window, D::kInputWhite) + " " + Text(window, D::kOutputBlack) +
                                       " " + Text(window, D::kOutputWhite));
    ChannelHistogram now;
    now.SetSource(&dialog.Preview().PreviewPixmap());
    for (int i = 0; i < 256; ++i) {
        ASSERT_FLOAT_EQ((now.Bin(0, i) + (now.Bin(1, i) + now.Bin(2, i))) * 0.33333334f,
                        dialog.Histogram().GetBinValue(0, i))
            << i;
        ASSERT_FLOAT_EQ(expected.Bin(1, i), dialog.Histogram().GetBinValue(2, i)) << i;
    }

    // The control paints through its window's paint event, which it consumes (the static
    // control's own painting would answer 0).
    EXPECT_EQ(1, SendDlgItemMessageA(window, D::kHistogram, WM_PAINT, 0, 0));
    EXPECT_EQ(at.top, dialog.Histogram().LastHandleRect(kOutputWhiteHandle).top);
    DestroyWindow(window);
}

TEST(SliderDialog, EveryChangeReRendersThePreviewWithTheFiltersTransforms) {
    struct Case {
        const char* library;
        const char* first;
        const char* second;  // null: the one-value dialog of sharpen and blur
        float scale;
        Size box, preview;
    } cases[] = {
        {"bright_contrast_filter", "brit", "cntr", 0, Size(256, 512), Size(256, 512)},
        {"hue_sat_filter", "hue ", "satn", 0, Size(256, 512), Size(256, 512)},
        {"sharpen_blur_filter", "shrp", nullptr, 0.5f, Size(256, 512), Size(60, 120)},
    };
    PreviewScene s(120, 240);
    for (const Case& c : cases) {
        Library library(c.library);
        ASSERT_TRUE(library.module);
        const bool two = c.second != nullptr;
        ComPtr<SliderFilterPlugin> plugin;
        if (two)
            plugin.Reset(new TwoSliderFilterPlugin(Tag(c.first), Tag(c.second)));
        else
            plugin.Reset(new SharpenBlurFilterPlugin);
        const Dialog::Range first = two ? Dialog::Range{-100, 100} : Dialog::Range{-5, 5};
        const Dialog::Range second = two ? Dialog::Range{-100, 100} : Dialog::Range{0, 0};
        Dialog dialog(two ? 2 : 1, first, second, two ? 10 : 0, two ? -20 : 0,
                      FilterTarget{s.scene.Get(), FourCC("proj"), 0, c.box, c.scale}, plugin.Get());
        HWND window = dialog.Create();
        ASSERT_TRUE(window) << c.library;
        ASSERT_NE(nullptr, dialog.Preview().Renderer()) << c.library;
        const BufferPixmap scaled = s.Scaled(c.preview);
        ASSERT_EQ(c.preview.width, dialog.Preview().PreviewPixmap().GetWidth()) << c.library;
        ASSERT_EQ(c.preview.height, dialog.Preview().PreviewPixmap().GetHeight()) << c.library;
        const int runs = dialog.Preview().Runs();
        const std::vector<uint8_t> openingFrame = DrawnFrame(dialog.Preview());
        ASSERT_FALSE(openingFrame.empty()) << c.library;
        if (two) {
            // Typing and scrolling: the preview runs both transforms with the values shown.
            SetDlgItemTextA(window, Dialog::kFirstField, "35");
            Scroll(window, Dialog::kSecondTrackbar, 40);
            EXPECT_EQ(RunDirectly(scaled, {{c.first, Bytes(int32_t(35))}, {c.second, Bytes(int32_t(40))}}),
                      PixelBytes(dialog.Preview().PreviewPixmap()))
                << c.library;
        } else {
            Scroll(window, Dialog::kFirstTrackbar, 3);
            EXPECT_EQ(RunDirectly(scaled, {{"shrp", Bytes(int32_t(3))}}),
                      PixelBytes(dialog.Preview().PreviewPixmap()));
            Scroll(window, Dialog::kFirstTrackbar, -4);
            EXPECT_EQ(RunDirectly(scaled, {{"blur", Bytes(int32_t(4))}}),
                      PixelBytes(dialog.Preview().PreviewPixmap()));
        }
        EXPECT_GT(dialog.Preview().Runs(), runs) << c.library;
        EXPECT_NE(openingFrame, DrawnFrame(dialog.Preview())) << c.library;
        EXPECT_EQ(kOk, dialog.Preview().LastResult()) << c.library;
        EXPECT_NE(PixelBytes(scaled), PixelBytes(dialog.Preview().PreviewPixmap())) << c.library;
        DestroyWindow(window);
    }
}

// Each library's own filter, its values set in its dialog, applied to a scene: the pixels are the
// filter's transforms run directly with those values (the codes, order and ranges of the library's
// class, not only of the shared base).
TEST(FilterLibraries, ApplyTheirTransformsWithTheValuesOfTheirDialog) {
    using D = LevelsDialog;
    const LevelsRecord composite = {20, 1.5f, 255, 0, 230};
    struct Case {
        const char* file;
        GUID classId;
        Answer answer;
        std::vector<std::pair<const char*, std::string>> steps;  // as RunDirectly takes them
    } cases[] = {
        {"levels_filter",
         CLSID_LevelsPlugin,
         {"Levels", D::kInputBlack, "20", false, IDOK, false, {{D::kGamma, "1.5"}, {D::kOutputWhite, "230"}}},
         {{"lvls", LevelsBytes(kNeutralLevels, kNeutralLevels, kNeutralLevels)},
          {"lvls", LevelsBytes(composite, composite, composite)}}},
        {"bright_contrast_filter",
         KUVO_GUID(0x5E1BD612, 0x053B, 0x4F77, 0xAB, 0xBF, 0xB7, 0x5E, 0x0E, 0xB7, 0x0F, 0xF7),
         {"Brightness/Contrast",
          Dialog::kFirstField,
          "30",
          false,
          IDOK,
          false,
          {{Dialog::kSecondField, "-25"}}},
         {{"brit", Bytes(int32_t(30))}, {"cntr", Bytes(int32_t(-25))}}},
        // A hue beyond 100 shows the hue slider's own range.
        {"hue_sat_filter",
         KUVO_GUID(0x670BD45A, 0xBDDD, 0x4425, 0x97, 0xD3, 0x4A, 0x6F, 0xD9, 0xB8, 0xA3, 0xAC),
         {"Hue/Saturation", Dialog::kFirstField, "150", false, IDOK, false, {{Dialog::kSecondField, "-40"}}},
         {{"hue ", Bytes(int32_t(150))}, {"satn", Bytes(int32_t(-40))}}},
        {"sharpen_blur_filter",
         KUVO_GUID(0x763A02B5, 0x16B9, 0x40F7, 0x94, 0xE4, 0x7A, 0x97, 0x4A, 0x1F, 0x9A, 0xD0),
         {"Sharpen/Blur", Dialog::kFirstField, "3", false, IDOK},
         {{"shrp", Bytes(int32_t(3))}}},
        {"sharpen_blur_filter",
         KUVO_GUID(0x763A02B5, 0x16B9, 0x40F7, 0x94, 0xE4, 0x7A, 0x97, 0x4A, 0x1F, 0x9A, 0xD0),
         {"Sharpen/Blur", Dialog::kFirstField, "-2", false, IDOK},
         {{"blur", Bytes(int32_t(2))}}},
    };
    for (Case& c : cases) {
        const std::string what = std::string(c.file) + " " + c.answer.text;
        Library library(c.file);
        ASSERT_TRUE(library.module);
        auto entry = reinterpret_cast<kvoGetObjectFactoryFn>(
            reinterpret_cast<void*>(GetProcAddress(library.module, "kvoGetObjectFactory")));
        ASSERT_TRUE(entry);
        kvIObjectFactory* factory = nullptr;
        entry(&factory);
        ASSERT_TRUE(factory);
        ComPtr<kvIFilter> filter;
        ASSERT_EQ(kOk,
                  factory->CreateInstance(c.classId, IID_kvIFilter, reinterpret_cast<void**>(filter.Put())));
        factory->Release();
        PreviewScene s(64, 128);
        filter->SetWorkspace(s.host.Get());
        gAnswer = &c.answer;
        SetTimer(nullptr, 0, 1, &AnswerDialog);
        uint32_t scope = 9;
        ASSERT_EQ(kOk, filter->Configure(s.scene.Get(), FourCC("proj"), 0, nullptr, &scope)) << what;
        ASSERT_TRUE(c.answer.seen) << what;

        const std::vector<uint8_t> expected = RunDirectly(BufferPixmap(ImagePixmap(s.image.Get())), c.steps);
        ASSERT_NE(s.picture, expected) << what;
        s.host->calls.clear();
        ASSERT_EQ(kOk, filter->Apply(s.scene.Get(), FourCC("proj"), 0)) << what;
        EXPECT_EQ(expected, PixelsOf(s.image.Get())) << what;
        ASSERT_FALSE(s.host->calls.empty()) << what;
        EXPECT_EQ(1u, s.host->calls.back().commit) << what;
    }
}
