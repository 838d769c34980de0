// The view and copyright dialogs of the metadata plug-ins, run from their own templates.
#include <gtest/gtest.h>

#include "DialogTesting.h"
#include "dialogs/ViewDialogs.h"

using namespace kuvo;
using namespace kuvo::testing;

TEST(ReferenceViewDialogTest, TheStoredAnglesChooseTheTypeItOpensWith) {
    struct Case {
        float pan, tilt, rotation;
        uint32_t type;
    };
    // Horizontal needs all three angles at zero. Vertical needs zero pan and rotation and a tilt
    // of at least 90, so 90.0 and 90.4 qualify while 89.9 does not. Everything else is user
    // defined.
    const Case cases[] = {
        {0, 0, 0, kReferenceHorizontal},
        {0, 90.4f, 0, kReferenceVertical},
        {0, 90.0f, 0, kReferenceVertical},
        {0, -90.0f, 0, kReferenceUserDefined},  // what "Vertical" writes as metadata
        {10, 90.0f, 0, kReferenceUserDefined},
        {0, 0, 5, kReferenceUserDefined},
        {0, 89.9f, 0, kReferenceUserDefined},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeriveReferenceType(c.pan, c.tilt, c.rotation), c.type)
            << c.pan << " " << c.tilt << " " << c.rotation;
    }
}

TEST(ReferenceViewDialogTest, VerticalOpensCheckedWithTheFieldsDisabledAndKeepsTheirAngles) {
    UseTemplates("reference_view");
    using D = ReferenceViewDialog;
    Scripted<D> dialog(nullptr);
    // The pan of 10 disagrees on purpose with the type, which is derived from a pan of 0: the
    // dialog must open with the type it is given and not work it out again from its angles.
    dialog.pan = 10;
    dialog.tilt = 90.4f;
    dialog.type = DeriveReferenceType(0, 90.4f, 0);
    // The script runs while DoModal is active and ends by pressing a button, since the modal loop
    // returns only once the dialog is closed. The results are checked afterwards on the dialog
    // object.
    dialog.script = [](Scripted<D>& d) {
        EXPECT_TRUE(d.IsChecked(D::kVertical));
        EXPECT_FALSE(d.IsChecked(D::kHorizontal));
        EXPECT_FALSE(d.Enabled(D::kPan));
        EXPECT_EQ(d.Text(D::kPan), "10.000");
        EXPECT_EQ(d.Text(D::kTilt), "90.400");
        EXPECT_EQ(d.Text(D::kRotation), "0.000");
        // "User defined:" enables the three fields, "Horizontal" disables them again.
        SendMessageA(d.Item(D::kUserDefined), BM_CLICK, 0, 0);
        EXPECT_TRUE(d.Enabled(D::kTilt));
        SendMessageA(d.Item(D::kHorizontal), BM_CLICK, 0, 0);
        EXPECT_FALSE(d.Enabled(D::kTilt));
        SendMessageA(d.Item(D::kApplyAll), BM_CLICK, 0, 0);
        d.Press(IDOK);
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // The last button clicked decides the type, although the angles kept below would not derive as
    // horizontal.
    EXPECT_EQ(dialog.type, kReferenceHorizontal);
    EXPECT_FLOAT_EQ(dialog.pan, 10.0f) << "disabled fields are read too";
    EXPECT_FLOAT_EQ(dialog.tilt, 90.4f);
    EXPECT_TRUE(dialog.applyAll);
}

TEST(ReferenceViewDialogTest, UserDefinedTiltIsKeptInItsRange) {
    UseTemplates("reference_view");
    using D = ReferenceViewDialog;
    Scripted<D> dialog(nullptr);
    dialog.tilt = -90.0f;
    dialog.type = kReferenceUserDefined;
    // Stands ready before DoModal, because the range message comes up while the script runs.
    MessageBoxCatcher boxes;
    dialog.script = [](Scripted<D>& d) {
        EXPECT_TRUE(d.IsChecked(D::kUserDefined));
        EXPECT_TRUE(d.Enabled(D::kPan));
        EXPECT_EQ(d.Text(D::kTilt), "-90.000");
        d.Type(D::kTilt, "-95");
        // Typing alone leaves -95 in the field; the range is checked when the field loses the
        // focus, so that message is sent by hand.
        SendMessageA(d.Item(D::kTilt), WM_KILLFOCUS, 0, 0);
        EXPECT_EQ(d.Text(D::kTilt), "-90.000");
        d.Press(IDCANCEL);
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // One message for one correction: Cancel does not bring up another.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "A number between -90.000 and 90.000 is required.\nClosest value inserted.");
}

TEST(InitialViewDialogTest, OpensOnTheDefaultViewAndTakesTheCurrentOne) {
    UseTemplates("initial_view");
    using D = InitialViewDialog;
    Scripted<D> dialog(nullptr);
    // The five values all differ and none is zero, so a field that is mixed up or not copied shows
    // in the checks after OK.
    dialog.current = ViewRecord{30.0f, -12.5f, 0.25f, 1.5f, 7};
    dialog.script = [](Scripted<D>& d) {
        // The current view is not used until its button is pressed; until then the fields show the
        // default view, with a zoom of 0.75.
        EXPECT_EQ(d.Text(D::kPan), "0.000");
        EXPECT_EQ(d.Text(D::kTilt), "0.000");
        EXPECT_EQ(d.Text(D::kZoom), "0.750");
        d.Press(D::kUseCurrent);
        EXPECT_EQ(d.Text(D::kPan), "30.000");
        EXPECT_EQ(d.Text(D::kTilt), "-12.500");
        EXPECT_EQ(d.Text(D::kZoom), "1.500");
        d.Press(IDOK);
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FLOAT_EQ(dialog.view.pan, 30.0f);
    EXPECT_FLOAT_EQ(dialog.view.tilt, -12.5f);
    EXPECT_FLOAT_EQ(dialog.view.rotation, 0.25f) << "rotation comes along with the current view";
    EXPECT_FLOAT_EQ(dialog.view.zoom, 1.5f);
    // The script reads no control for this value, yet it must be carried over with the rest of the
    // current view.
    EXPECT_EQ(dialog.view.extra, 7u);
    EXPECT_FALSE(dialog.applyAll);
}

TEST(InitialViewDialogTest, ZoomFieldKeepsOnlyItsCharactersAndRange) {
    UseTemplates("initial_view");
    using D = InitialViewDialog;
    Scripted<D> dialog(nullptr);
    MessageBoxCatcher boxes;
    dialog.script = [](Scripted<D>& d) {
        // Emptied first, so that the text afterwards consists only of the characters the field let
        // through.
        d.Type(D::kZoom, "");
        // Sent one by one as WM_CHAR so that each passes the field's character filter: the minus
        // and the x are dropped and the 3 stays.
        for (char c : std::string("-3x")) {
            SendMessageA(d.Item(D::kZoom), WM_CHAR, static_cast<WPARAM>(c), 0);
        }
        EXPECT_EQ(d.Text(D::kZoom), "3");
        SendMessageA(d.Item(D::kZoom), WM_KILLFOCUS, 0, 0);
        // 3 is a valid number but above the zoom range, so leaving the field puts in the closest
        // value allowed, 2.8.
        EXPECT_EQ(d.Text(D::kZoom), "2.800");
        d.Press(IDOK);
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FLOAT_EQ(dialog.view.zoom, 2.8f);
    // The corrected value is in range, so OK raises no second message.
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST(CopyrightDialogTest, FieldsAreLimitedAndKeyWordsKeepTheirLines) {
    UseTemplates("copyright");
    using D = CopyrightDialog;
    Scripted<D> dialog(nullptr);
    dialog.name = "Harbour";
    dialog.script = [](Scripted<D>& d) {
        // The limits count characters without the terminating null.
        EXPECT_EQ(SendMessageA(d.Item(D::kName), EM_GETLIMITTEXT, 0, 0), 127);
        EXPECT_EQ(SendMessageA(d.Item(D::kPhotographer), EM_GETLIMITTEXT, 0, 0), 63);
        EXPECT_EQ(SendMessageA(d.Item(D::kKeyWords), EM_GETLIMITTEXT, 0, 0), 127);
        EXPECT_EQ(d.Text(D::kName), "Harbour");
        EXPECT_EQ(d.Text(D::kPhotographer), "");
        // Typing stops at the limit.
        for (int i = 0; i < 70; ++i) {
            // An edit control's limit holds for typed input and not for text set by the program,
            // hence single WM_CHAR messages. Of the 70 sent, the last 7 are refused.
            SendMessageA(d.Item(D::kPhotographer), WM_CHAR, 'a' + i % 26, 0);
        }
        EXPECT_EQ(d.Text(D::kPhotographer).size(), 63u);
        // A carriage return and line feed is the line break of a multi-line edit control, and it
        // must come back unchanged.
        d.Type(D::kKeyWords, "sea\r\nboats");
        d.Press(IDOK);
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.name, "Harbour");
    EXPECT_EQ(dialog.photographer.size(), 63u);
    EXPECT_EQ(dialog.keyWords, "sea\r\nboats");
}

TEST(CapPictureTest, ATypedNameIsTakenFromTheCurrentFolder) {
    // The folder is the old path up to and including its last backslash, and the typed text is
    // appended as it stands: with no old path there is no folder, and a ".." is not resolved.
    EXPECT_EQ(CapPicturePath("C:\\pics\\old.tif", "cap.bmp"), "C:\\pics\\cap.bmp");
    EXPECT_EQ(CapPicturePath("", "cap.bmp"), "cap.bmp");
    EXPECT_EQ(CapPicturePath("C:\\pics\\", "..\\cap.bmp"), "C:\\pics\\..\\cap.bmp");
    // The result is cut to 259 characters, MAX_PATH less the terminating null: the five of
    // "C:\\a\\" and 254 of the 400 typed.
    EXPECT_EQ(CapPicturePath("C:\\a\\b.bmp", std::string(400, 'x')).size(), 259u);
}

#include "dialogs/CapPictureDialog.h"

namespace {

// A dialog whose picture "reading" records the path and holds a picture for names ending ".bmp".
class RecordingCap : public CapPictureDialog {
public:
    using CapPictureDialog::CapPictureDialog;
    // Paths in the order they were read; the first is the one the dialog opened with.
    std::vector<std::string> reads;
    // Touches no disk. The old picture is dropped before the name is judged, so a name that fails
    // leaves no picture behind, and the result says whether there is one.
    bool ReadPicture() override {
        reads.push_back(Path());
        picture_.reset();
        // The length check comes first, as the subtraction would wrap around for a path shorter
        // than four characters.
        if (Path().size() > 4 && Path().substr(Path().size() - 4) == ".bmp") {
            picture_ = std::make_unique<BufferPixmap>(200, 100, FourCC("BGRA"));
        }
        return picture_ != nullptr;
    }
};

}  // namespace

TEST(CapPictureTest, TypingCapBmpReadsItFromTheOldPicturesFolder) {
    UseTemplates("tripod_cap");
    Scripted<RecordingCap> dialog(nullptr, std::string("C:\\pics\\old.tif"));
    dialog.script = [](Scripted<RecordingCap>& d) {
        EXPECT_EQ(d.Text(CapPictureDialog::kFileName), "old.tif");
        EXPECT_FALSE(d.Enabled(IDOK)) << "no picture, no OK";
        // Changing the text is enough to have the picture read again, so OK is already enabled on
        // the next line.
        d.Type(CapPictureDialog::kFileName, "cap.bmp");
        EXPECT_TRUE(d.Enabled(IDOK));
        d.Press(IDOK);
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // Asserted, because front() on an empty vector is undefined.
    ASSERT_FALSE(dialog.reads.empty());
    EXPECT_EQ(dialog.reads.front(), "C:\\pics\\old.tif");
    EXPECT_EQ(dialog.Path(), "C:\\pics\\cap.bmp");
    // Taking the picture moves it out of the dialog, which then holds none.
    auto picture = dialog.TakePicture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(dialog.Picture(), nullptr) << "the plug-in owns it now";
}

// Each keystroke's text is taken from the folder the dialog opened in, not from the folder of
// the path the previous keystroke made: typing a sub-folder never repeats it.
TEST(CapPictureTest, TypingASubFolderNameKeystrokeByKeystrokeStaysInTheOpeningFolder) {
    UseTemplates("tripod_cap");
    Scripted<RecordingCap> dialog(nullptr, std::string("C:\\pics\\old.tif"));
    dialog.script = [](Scripted<RecordingCap>& d) {
        const std::string typed = "sub\\cap.bmp";
        for (size_t n = 1; n <= typed.size(); ++n) d.Type(CapPictureDialog::kFileName, typed.substr(0, n));
        EXPECT_EQ(d.Path(), "C:\\pics\\sub\\cap.bmp");
        EXPECT_TRUE(d.Enabled(IDOK));
        d.Type(CapPictureDialog::kFileName, "sub\\");  // erased back to the folder
        EXPECT_EQ(d.Path(), "C:\\pics\\sub\\");
        // A path ending in a backslash yields no picture, so OK is disabled again after having
        // been enabled.
        EXPECT_FALSE(d.Enabled(IDOK));
        d.Type(CapPictureDialog::kFileName, "cap.bmp");
        d.Press(IDOK);
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.Path(), "C:\\pics\\cap.bmp");
    // The path read last is the one OK accepted, so the picture held belongs to it.
    EXPECT_EQ(dialog.reads.back(), "C:\\pics\\cap.bmp");
}

TEST(CapPictureTest, PictureRectFitsAndCentres) {
    const RECT area{10, 20, 130, 133};  // 120 x 113
    // The smaller ratio wins: 120/200 = 0.6 against 113/100 = 1.13, giving 120 x 60. The remaining
    // 53 rows are halved and cut down to 26 above the picture.
    const RECT r = CapPictureRect(area, 200, 100);
    EXPECT_EQ(r.right - r.left, 120);
    EXPECT_EQ(r.bottom - r.top, 60);
    EXPECT_EQ(r.top - area.top, 26);
    // A zero width gives an empty rectangle.
    const RECT none = CapPictureRect(area, 0, 100);
    EXPECT_EQ(none.right, none.left) << "no picture, no division";
}
