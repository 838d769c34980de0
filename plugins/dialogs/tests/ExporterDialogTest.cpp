// The exporters' settings dialogs, each from the template its exporter uses.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <commctrl.h>

#include "DialogTesting.h"
#include "dialogs/ExporterDialogs.h"

using namespace kuvo;
using namespace kuvo::testing;

namespace {

using E = ExporterSettingsDialog;

int SliderPosition(HWND slider) { return static_cast<int>(SendMessageA(slider, TBM_GETPOS, 0, 0)); }

// The columns of a trackbar's lowest rows, beside its thumb, where something other than its
// background is drawn (its tick marks), as the control paints itself into a bitmap.
int DrawnTickColumns(HWND slider) {
    RECT client{}, thumb{};
    GetClientRect(slider, &client);
    SendMessageA(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    const int w = client.right, h = client.bottom;
    HDC dc = GetDC(slider);
    HDC memory = CreateCompatibleDC(dc);
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, so row 0 is the top one. With 32 bits a pixel
    // the rows have no padding, and pixel (x, y) is at y * w + x.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP grab = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, grab);
    SendMessageA(slider, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT | PRF_ERASEBKGND);
    // GDI may hold drawing calls back in a batch; they must be finished before the bitmap's memory
    // is read directly.
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    // The bottom left pixel stands for the background. The mask drops the top byte, which carries
    // no colour in this format.
    const uint32_t background = pixels[(h - 1) * w] & 0xFFFFFF;
    int columns = 0;
    for (int x = 0; x < w; ++x) {
        // The thumb would count as drawn columns, so its whole width is left out, along with any
        // mark beneath it.
        if (x >= thumb.left && x < thumb.right) continue;
        bool drawn = false;
        // Looks at the four lowest rows and stops at the first pixel that differs, so a column
        // counts once however tall its mark is.
        for (int y = h - 4; y < h && !drawn; ++y) drawn = (pixels[y * w + x] & 0xFFFFFF) != background;
        columns += drawn;
    }
    // A bitmap cannot be deleted properly while it is selected into a device context, so the old
    // one goes back in first.
    SelectObject(memory, old);
    DeleteObject(grab);
    DeleteDC(memory);
    ReleaseDC(slider, dc);
    return columns;
}

// The cube strip dialog: height drives, width = height x 6 in pixels.
struct CubeStrip : Scripted<FormatSettingsDialog> {
    // Template 102, height as the driving size, ratio 6, no owner, then the ids of the width field
    // (1005) and the height field (1006).
    CubeStrip() : Scripted<FormatSettingsDialog>(102, false, 6, nullptr, 1005, 1006) {}
};

}  // namespace

TEST(ExporterDialogTest, TheDrivingSizeSetsTheOtherByUnitAndRatio) {
    UseTemplates("cube_strip_settings");
    CubeStrip dialog;
    dialog.percentMode = 0;
    dialog.width = 6144;
    dialog.height = 1024;
    dialog.script = [](Scripted<FormatSettingsDialog>& d) {
        // In the unit lists entry 0 is percent and entry 1 is pixels, so percentMode 0 opens with
        // entry 1 chosen.
        EXPECT_EQ(d.Chosen(E::kHeightUnits), 1);
        EXPECT_EQ(d.Text(1005), "6144");
        d.Type(1006, "512");
        // Typing into the driving field updates the other at once: 512 x 6 = 3072.
        EXPECT_EQ(d.Text(1005), "3072");
        // Percent: both fields show the same number.
        d.ChooseItem(E::kHeightUnits, 0);
        EXPECT_EQ(d.Chosen(E::kWidthUnits), 0);
        // A change of unit does not convert the typed number: 512 pixels become the percent
        // default of 100, and further down 40 percent becomes the pixel default of 1024.
        EXPECT_EQ(d.Text(1006), "100");
        d.Type(1006, "40");
        EXPECT_EQ(d.Text(1005), "40");
        // Back to pixels: 1024 and 1024 x 6.
        d.ChooseItem(E::kHeightUnits, 1);
        EXPECT_EQ(d.Text(1006), "1024");
        EXPECT_EQ(d.Text(1005), "6144");
        d.Press(IDOK);
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.percentMode, 0);
    EXPECT_EQ(dialog.width, 6144);
    EXPECT_EQ(dialog.height, 1024);
}

TEST(ExporterDialogTest, PixelDefaultsFollowEachExportersRatio) {
    struct Case {
        const char* templates;
        uint16_t id;
        bool drivingWidth;
        int ratio, widthId, heightId, derived;
    };
    // In each row the driving field starts at 1024 pixels and the other one gets 1024 times the
    // ratio, so ratio 6 gives 6144. In the bubble row the width drives, and it is the height that
    // becomes 2048.
    const Case cases[] = {
        {"equirectangular_settings", 102, false, 2, 1005, 1006, 2048},
        {"bubble_settings", 102, true, 2, 1005, 1006, 2048},
        {"w3d_settings", 103, false, 1, 1004, 1005, 1024},
        {"qtcubic_settings", 103, false, 6, 1004, 1005, 6144},
    };
    for (const Case& c : cases) {
        UseTemplates(c.templates);
        Scripted<E> dialog(c.id, c.drivingWidth, c.ratio, nullptr, c.widthId, c.heightId);
        dialog.script = [&](Scripted<E>& d) {
            const int unitList = c.drivingWidth ? E::kWidthUnits : E::kHeightUnits;
            // Choosing pixels in the driving side's unit list is what fills in the defaults that
            // are checked next.
            d.ChooseItem(unitList, 1);
            EXPECT_EQ(d.GetItemNumber(c.drivingWidth ? c.widthId : c.heightId), 1024) << c.templates;
            EXPECT_EQ(d.GetItemNumber(c.drivingWidth ? c.heightId : c.widthId), c.derived) << c.templates;
            d.Press(IDOK);
        };
        ASSERT_EQ(dialog.DoModal(), IDOK) << c.templates;
        EXPECT_EQ(dialog.percentMode, 0);
    }
}

TEST(ExporterDialogTest, CompressionFieldIsClampedAndMovesTheSlider) {
    UseTemplates("cube_strip_settings");
    CubeStrip dialog;
    dialog.format = FourCC("jpg ");
    dialog.compression = 7;
    dialog.width = 50;
    dialog.height = 50;
    dialog.script = [](Scripted<FormatSettingsDialog>& d) {
        EXPECT_EQ(d.Chosen(E::kQuality), 1) << "50 % and 7 is Medium";
        EXPECT_EQ(SliderPosition(d.Item(E::kSlider)), 7);
        const struct {
            const char* typed;
            const char* shown;
            int slider;
        } cases[] = {{"0", "1", 1}, {"15", "12", 12}, {"12", "12", 12}, {"8", "8", 8}};
        // The field is corrected while it is typed into, without a loss of focus: 0 is raised to
        // 1, 15 is cut to 12, and the slider follows the corrected number.
        for (const auto& c : cases) {
            d.Type(E::kCompression, c.typed);
            EXPECT_EQ(d.Text(E::kCompression), c.shown) << c.typed;
            EXPECT_EQ(SliderPosition(d.Item(E::kSlider)), c.slider) << c.typed;
        }
        // The last case left 8 in the field. The quality list then has no selection, which
        // CB_GETCURSEL reports as -1.
        EXPECT_EQ(d.Chosen(E::kQuality), -1) << "50 % and 8 is no preset";
        // The slider writes the field.
        SendMessageA(d.Item(E::kSlider), TBM_SETPOS, TRUE, 10);
        // Setting the position by message does not tell the parent, so the scroll notice that a
        // user's drag would cause is sent by hand.
        SendMessageA(d.Window(), WM_HSCROLL, TB_THUMBPOSITION, reinterpret_cast<LPARAM>(d.Item(E::kSlider)));
        EXPECT_EQ(d.Text(E::kCompression), "10");
        // A preset sets size and compression.
        d.ChooseItem(E::kQuality, 2);
        // Entry 2 stands for 75 percent with compression 10. Both size fields show 75 because in
        // percent they carry the same number.
        EXPECT_EQ(d.Text(1006), "75");
        EXPECT_EQ(d.Text(1005), "75");
        EXPECT_EQ(d.Text(E::kCompression), "10");
        d.Press(IDOK);
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.compression, 10);
    EXPECT_EQ(dialog.height, 75);
    EXPECT_EQ(dialog.format, FourCC("jpg "));
}

TEST(ExporterDialogTest, FormatListEnablesCompressionOnlyForJpeg) {
    UseTemplates("cube_strip_settings");
    CubeStrip dialog;
    dialog.format = FourCC("tif ");
    dialog.script = [](Scripted<FormatSettingsDialog>& d) {
        // The list order is bmp, jpg, tif, so entry 2 is the tif the dialog was opened with.
        EXPECT_EQ(d.Chosen(E::kFormat), 2);
        EXPECT_FALSE(d.Enabled(E::kSlider));
        EXPECT_FALSE(d.Enabled(E::kCompression));
        d.ChooseItem(E::kFormat, 1);
        EXPECT_TRUE(d.Enabled(E::kSlider));
        d.ChooseItem(E::kFormat, 0);
        EXPECT_FALSE(d.Enabled(E::kCompression));
        d.ChooseItem(E::kQuality, 0);  // presets still set the size
        EXPECT_EQ(d.Text(1006), "25");
        d.Press(IDOK);
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // The result follows the last choice made in the list, entry 0, and not the tif set before the
    // dialog opened.
    EXPECT_EQ(dialog.format, FourCC("bmp "));
    EXPECT_EQ(dialog.height, 25);
}

TEST(ExporterDialogTest, UncompressedArchiveClearsTheBoxAndReopensSelected) {
    UseTemplates("native_settings");
    using C = CompressSettingsDialog;
    Scripted<C> dialog(102, true, 2, nullptr, 1004, 1005);
    dialog.width = 50;
    dialog.height = 25;
    dialog.compression = 7;
    dialog.script = [](Scripted<C>& d) {
        EXPECT_TRUE(d.IsChecked(E::kCompress));
        EXPECT_EQ(SendMessageA(d.Item(E::kQuality), CB_GETCOUNT, 0, 0), 5);
        // The fifth entry is the uncompressed one. It clears the box, turns the slider off and
        // sets both sizes to 100, replacing the 50 and 25 from above.
        d.ChooseItem(E::kQuality, 4);
        EXPECT_FALSE(d.IsChecked(E::kCompress));
        EXPECT_FALSE(d.Enabled(E::kSlider));
        EXPECT_EQ(d.Text(1004), "100");
        EXPECT_EQ(d.Text(1005), "100");
        d.Press(IDOK);
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.compress, 0);
    EXPECT_EQ(dialog.width, 100);

    // A second dialog starts from compress = 0, as a stored setting would, and must find its way
    // back to the uncompressed entry by itself.
    Scripted<C> again(102, true, 2, nullptr, 1004, 1005);
    again.compress = 0;
    again.script = [](Scripted<C>& d) {
        char text[64] = {};
        GetDlgItemTextA(d.Window(), E::kQuality, text, sizeof(text));
        EXPECT_STREQ(text, "Uncompressed (Archive)");
        EXPECT_FALSE(d.Enabled(E::kCompression));
        // A preset checks the box again; the box alone re-enables the compression.
        d.ChooseItem(E::kQuality, 3);
        EXPECT_TRUE(d.IsChecked(E::kCompress));
        EXPECT_TRUE(d.Enabled(E::kSlider));
        // BM_CLICK acts like a user's click. The preset has just checked the box, so this click
        // clears it and the slider goes off again.
        SendMessageA(d.Item(E::kCompress), BM_CLICK, 0, 0);
        EXPECT_FALSE(d.Enabled(E::kSlider));
        d.Press(IDCANCEL);
    };
    EXPECT_EQ(again.DoModal(), IDCANCEL);
}

TEST(ExporterDialogTest, SizesOutsideWhatExportersTakeAreRefused) {
    EXPECT_EQ(CheckExportSize(true, 100, 100), 0);
    EXPECT_EQ(CheckExportSize(false, 65535, 1), 0);
    // Each row breaks one bound: a percentage of 0, a negative height, 401 where 400 is the most,
    // and 65536 pixels where 65535 is the most.
    for (auto [percent, w, h] :
         {std::tuple{true, 0, 100}, {true, 100, -5}, {true, 401, 100}, {false, 65536, 10}}) {
        EXPECT_EQ(CheckExportSize(percent, w, h), static_cast<kvResult>(0x80000004)) << w << " x " << h;
    }
    EXPECT_EQ(CheckExportCompression(0), static_cast<kvResult>(0x80000004));
    EXPECT_EQ(CheckExportCompression(13), static_cast<kvResult>(0x80000004));
    EXPECT_EQ(CheckExportCompression(12), 0);

    // OK with a size of 0 says so and keeps the dialog open.
    UseTemplates("proof_settings");
    Scripted<E> dialog(102, true, 2, nullptr, 1004, 1005);
    // The catcher has to exist before the dialog runs, or the message box opened by OK would wait
    // for a user.
    MessageBoxCatcher boxes;
    dialog.script = [&](Scripted<E>& d) {
        d.Type(1004, "0");
        // Press sends the command, so it returns after the message box has been shown and closed.
        // The recorded text can therefore be checked straight away.
        d.Press(IDOK);
        EXPECT_TRUE(IsWindow(d.Window()));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, "A size between 1 and 400 percent is required.");
        d.Type(1004, "60");
        d.Press(IDOK);
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.width, 60);
    // The script typed the width alone; in percent the height takes the same number.
    EXPECT_EQ(dialog.height, 60);
}

TEST(ExporterDialogTest, ThumbnailAndFlatImageDialogs) {
    UseTemplates("thumbnail_settings");
    Scripted<ThumbnailDialog> thumbnail(nullptr);
    thumbnail.compression = 10;
    thumbnail.style = 0;
    thumbnail.script = [](Scripted<ThumbnailDialog>& d) {
        EXPECT_TRUE(d.IsChecked(ThumbnailDialog::kHemisphere));
        EXPECT_EQ(d.Chosen(ThumbnailDialog::kQuality), 2);
        // This dialog cuts 30 to 12 as it is typed, whereas the flat image dialog below corrects
        // its compression when the field loses the focus.
        d.Type(ThumbnailDialog::kCompression, "30");
        EXPECT_EQ(d.Text(ThumbnailDialog::kCompression), "12");
        d.ChooseItem(ThumbnailDialog::kFormat, 0);
        EXPECT_FALSE(d.Enabled(ThumbnailDialog::kQuality));
        SendMessageA(d.Item(ThumbnailDialog::kInitialView), BM_CLICK, 0, 0);
        d.Press(IDOK);
    };
    ASSERT_EQ(thumbnail.DoModal(), IDOK);
    // Style 0 opened with the hemisphere button checked; clicking the initial view button makes it
    // 1.
    EXPECT_EQ(thumbnail.style, 1);
    EXPECT_EQ(thumbnail.compression, 12);
    EXPECT_EQ(thumbnail.format, FourCC("bmp "));

    UseTemplates("flat_image_settings");
    Scripted<FlatImageDialog> flat(nullptr);
    flat.size = 25;
    flat.compression = 4;
    MessageBoxCatcher boxes;
    flat.script = [](Scripted<FlatImageDialog>& d) {
        EXPECT_EQ(d.Chosen(FlatImageDialog::kQuality), 0) << "25 % and 4 is Low in this dialog";
        // The size slider has a tick every 10 % between its ends (10 and 100): 20, 30, ... 90.
        HWND sizeSlider = d.Item(FlatImageDialog::kSizeSlider);
        // The count includes the marks at both ends, so 8 inner ticks give 10. TBM_GETTIC numbers
        // the inner ones alone: index 0 is 20 and index 7 is 90.
        EXPECT_EQ(SendMessageA(sizeSlider, TBM_GETNUMTICS, 0, 0), 10);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(SendMessageA(sizeSlider, TBM_GETTIC, i, 0), 20 + 10 * i) << i;
        EXPECT_EQ(SliderPosition(sizeSlider), 25);
        // And they are drawn, inside the control: marks beside the thumb (one may hide under it).
        EXPECT_GE(DrawnTickColumns(sizeSlider), 8);
        d.Type(FlatImageDialog::kSize, "5");  // below the slider's 10, still taken
        EXPECT_EQ(SliderPosition(d.Item(FlatImageDialog::kSizeSlider)), 10);
        d.Type(FlatImageDialog::kCompression, "20");
        // The focus loss runs the range check, which puts 12 in place of 20 and shows the message
        // that is checked after the dialog ends.
        SendMessageA(d.Item(FlatImageDialog::kCompression), WM_KILLFOCUS, 0, 0);
        EXPECT_EQ(d.Text(FlatImageDialog::kCompression), "12");
        d.Press(IDOK);
    };
    ASSERT_EQ(flat.DoModal(), IDOK);
    // The field decides the result, not the slider: 5 is returned although the slider stopped at
    // its lower end of 10.
    EXPECT_EQ(flat.size, 5);
    EXPECT_EQ(flat.compression, 12);
    // The single message belongs to the compression; the size of 5 was accepted without one.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "An integer between 1 and 12 is required.\nClosest value inserted.");
}
