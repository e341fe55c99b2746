// The numeric and character-filter edits, driven by typed characters, keys and pastes.
#include "platform/framework/Dialog.h"
#include "tests/support/FrameworkTestSupport.h"
#include "ui/controls/NumericEditCtrl.h"

#include <cstring>

namespace {
namespace numeric_edit_test {

// The one control carries id 10, which both fixtures look up with GetDlgItem before they subclass
// it, so the id here and in their SetUp must change together.
const ResDialogItem kItems[] = {
    {"Edit", "", 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 5, 5, 80, 12},
};
const ResDialogTemplate kTemplate = {9200, WS_POPUP | WS_CAPTION, 0, 0, 0, 100, 30, "Edit", kItems,
                                     1};

// Subclasses the dialog's plain edit with a CNumericEditCtrl, so that the tests send real window
// messages and then read both the text and the control's own fields.
class NumericEditTest : public FrameworkTest {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests may rely on a live
    // dialog and an attached edit.
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(host.CreateIndirect(&kTemplate));
        ASSERT_TRUE(edit.SubclassWindow(GetDlgItem(host, 10)));
    }
    // Undoes SetUp backwards: the control lets go of the edit first, because destroying the dialog
    // destroys its child windows as well.
    void TearDown() override {
        edit.UnsubclassWindow();
        host.DestroyWindow();
        FrameworkTest::TearDown();
    }
    // Signed or unsigned integers, or floats, with a range.
    void Configure(int32_t type, int32_t isSigned, uint32_t low, uint32_t high) {
        // The type has to be set first, since SetRange fits the bounds to the type in force.
        edit.SetValueType(type, isSigned);
        // Bounds go in by address as 32-bit patterns and the type decides how they are read: -10
        // arrives as 0xFFFFFFF6 and counts as negative only when signed.
        edit.SetRange(&low, &high);
    }
    void ConfigureFloat(float low, float high) {
        edit.SetValueType(NUMERIC_FLOAT, 1);
        // The same SetRange receives pointers to floats here, so calling this while an integer
        // type is set would have the float bits read as integers.
        edit.SetRange(&low, &high);
    }
    std::string Text() { return WindowText(edit.m_hWnd); }
    // The selection is set after the text, because its positions count characters of the new text;
    // equal positions place a bare caret.
    void Put(const std::string& text, int selStart, int selEnd) {
        edit.SetWindowText(text.c_str());
        edit.SetSel(selStart, selEnd);
    }
    CDialog host;
    CNumericEditCtrl edit;
};

// No type or range has been set at this point, so the limit of 79 comes from attaching alone.
TEST_F(NumericEditTest, AttachingLimitsTheEditTo79Characters) {
    EXPECT_EQ(edit.GetLimitText(), 79u);
}

// Each bound is fitted to the type and the two are then put in order. For signed 8-bit, 200
// becomes 127 and -300 becomes -128, and the pair ends as -128 to 127; for unsigned 16-bit, 70000
// and 1 end as 1 to 65535.
TEST_F(NumericEditTest, SetRangeKeepsToTheTypeAndOrdersTheBounds) {
    struct Case {
        const char* name;
        int32_t type;
        int32_t isSigned;
        int32_t a;
        int32_t b;
        int32_t minimum;
        int32_t maximum;
    };
    const Case cases[] = {
        {"signed 8-bit clamps the first, floors the second", NUMERIC_INT8, 1, 200, -300, -128, 127},
        {"signed 16-bit orders", NUMERIC_INT16, 1, 50, -20, -20, 50},
        {"signed 8-bit caps the second at the maximum", NUMERIC_INT8, 1, 0, 1000, 0, 127},
        {"unsigned 8-bit caps both", NUMERIC_INT8, 0, 300, 5, 5, 255},
        {"unsigned 16-bit", NUMERIC_INT16, 0, 70000, 1, 1, 65535},
    };
    for (const Case& c : cases) {
        Configure(c.type, c.isSigned, static_cast<uint32_t>(c.a), static_cast<uint32_t>(c.b));
        // Compared as int32_t, a bound held as the bits 0xFFFFFF80 reads as -128, which lets one
        // table serve signed and unsigned types.
        EXPECT_EQ(static_cast<int32_t>(edit.m_minimum), c.minimum) << c.name;
        EXPECT_EQ(static_cast<int32_t>(edit.m_maximum), c.maximum) << c.name;
    }
}

// The digit limit applies to the text as it would be after the key. An 8-bit type holds three
// digits, so "123" refuses a fourth, yet typing 9 over the selected "23" gives "19", and "-12"
// still takes a 7 because the sign is not counted.
TEST_F(NumericEditTest, TypedCharactersFollowTheRulesOfTheType) {
    struct Case {
        const char* name;
        int32_t type;
        int32_t isSigned;
        const char* before;
        int selStart;
        int selEnd;
        char typed;
        const char* after;
    };
    const Case cases[] = {
        {"a digit", NUMERIC_INT16, 1, "12", 2, 2, '3', "123"},
        {"a digit over the limit", NUMERIC_INT8, 0, "123", 3, 3, '4', "123"},
        {"a digit over a selection", NUMERIC_INT8, 0, "123", 1, 3, '9', "19"},
        {"the sign does not count as a digit", NUMERIC_INT8, 1, "-12", 3, 3, '7', "-127"},
        {"no digit before the sign", NUMERIC_INT16, 1, "-5", 0, 0, '1', "-5"},
        {"a sign at the start", NUMERIC_INT16, 1, "5", 0, 0, '-', "-5"},
        {"a sign elsewhere", NUMERIC_INT16, 1, "5", 1, 1, '-', "5"},
        {"a second sign", NUMERIC_INT16, 1, "-5", 0, 0, '-', "-5"},
        {"no sign when unsigned", NUMERIC_INT16, 0, "5", 0, 0, '-', "5"},
        {"a point in a float", NUMERIC_FLOAT, 1, "1", 1, 1, '.', "1."},
        {"a second point", NUMERIC_FLOAT, 1, "1.5", 3, 3, '.', "1.5"},
        {"no point in an integer", NUMERIC_INT32, 1, "1", 1, 1, '.', "1"},
        {"a letter", NUMERIC_INT32, 1, "1", 1, 1, 'x', "1"},
        {"backspace only beeps", NUMERIC_INT32, 1, "12", 2, 2, '\b', "12"},
        {"Ctrl+V typed is refused", NUMERIC_INT32, 1, "12", 2, 2, '\x16', "12"},
    };
    for (const Case& c : cases) {
        // Only the type is set, with no call to SetRange, as these rules concern the form of the
        // text and not its value.
        edit.SetValueType(c.type, c.isSigned);
        Put(c.before, c.selStart, c.selEnd);
        int beeps = GetMessageBeepCount();
        // Going through unsigned char keeps a negative char from being sign-extended into the
        // message parameter.
        edit.SendMessage(WM_CHAR, static_cast<unsigned char>(c.typed), 1);
        EXPECT_EQ(Text(), c.after) << c.name;
        // The counter runs on between cases, so the difference is taken. A case whose text stays
        // the same is a refusal and must beep exactly once; the std::string makes this a
        // comparison of contents and not of pointers.
        EXPECT_EQ(GetMessageBeepCount() - beeps, std::string(c.before) == c.after ? 1 : 0)
            << c.name;
    }
}

// Arrows step by 1 and the page keys by 10: 4 goes to 14 on page up, and on page down would be -6,
// which is held at -5. At the ends of the 32-bit types the step must not wrap: 4294967295 plus 10
// would come out as 9, and unsigned 0 minus 1 would turn into a huge number and then clamp to 100
// instead of staying 0.
TEST_F(NumericEditTest, ArrowAndPageKeysStepWithinTheRangeWithoutOverflow) {
    struct Case {
        const char* name;
        int32_t isSigned;
        int32_t low;
        int32_t high;
        const char* before;
        UINT key;
        const char* after;
    };
    const Case cases[] = {
        {"up", 1, -5, 5, "4", VK_UP, "5"},
        {"up at the maximum", 1, -5, 5, "5", VK_UP, "5"},
        {"page down clamps", 1, -5, 5, "4", VK_NEXT, "-5"},
        {"page up", 1, -50, 50, "4", VK_PRIOR, "14"},
        {"signed 32-bit top", 1, INT32_MIN, INT32_MAX, "2147483647", VK_UP, "2147483647"},
        {"signed 32-bit bottom", 1, INT32_MIN, INT32_MAX, "-2147483648", VK_NEXT, "-2147483648"},
        {"unsigned 32-bit top", 0, 0, -1, "4294967295", VK_PRIOR, "4294967295"},
        {"unsigned at zero", 0, 0, 100, "0", VK_DOWN, "0"},
        {"empty text: nothing to step", 1, -5, 5, "", VK_UP, ""},
    };
    for (const Case& c : cases) {
        // The casts let signed table fields carry unsigned bounds: the high of -1 becomes
        // 4294967295, the top of the unsigned range.
        Configure(NUMERIC_INT32, c.isSigned, static_cast<uint32_t>(c.low),
                  static_cast<uint32_t>(c.high));
        Put(c.before, 0, 0);
        edit.SendMessage(WM_KEYDOWN, c.key, 1);
        EXPECT_EQ(Text(), c.after) << c.name;
    }
}

// The check covers the text that the paste would produce. "23" over positions 1 to 3 of "1999"
// gives "1239", which is accepted; "-123456" has six digits where a 16-bit type allows five, so
// nothing at all is inserted, not even the part that would fit.
TEST_F(NumericEditTest, PastesAreCheckedAsAWholeAndNeverCut) {
    struct Case {
        const char* name;
        int32_t type;
        int32_t isSigned;
        const char* before;
        int selStart;
        int selEnd;
        const char* clip;
        const char* after;
        bool beeps;
    };
    const Case cases[] = {
        {"digits into a selection", NUMERIC_INT16, 0, "1999", 1, 3, "23", "1239", false},
        {"a sign inside", NUMERIC_INT16, 1, "", 0, 0, "12-3", "", true},
        {"too long for the type is refused whole", NUMERIC_INT16, 1, "", 0, 0, "-123456", "", true},
        {"as long as the type allows", NUMERIC_INT16, 1, "", 0, 0, "-12345", "-12345", false},
        {"two points", NUMERIC_FLOAT, 1, "", 0, 0, "1.5.2", "", true},
        {"a float", NUMERIC_FLOAT, 1, "", 0, 0, "-3.25", "-3.25", false},
        {"letters", NUMERIC_INT32, 1, "7", 1, 1, "1a", "7", true},
    };
    for (const Case& c : cases) {
        edit.SetValueType(c.type, c.isSigned);
        Put(c.before, c.selStart, c.selEnd);
        SetClipboardText(c.clip);
        int beeps = GetMessageBeepCount();
        edit.SendMessage(WM_PASTE);
        EXPECT_EQ(Text(), c.after) << c.name;
        // Beeps are listed per case here, since a successful paste must stay silent and a refused
        // one beeps once.
        EXPECT_EQ(GetMessageBeepCount() - beeps, c.beeps ? 1 : 0) << c.name;
    }
    // The caret follows the pasted part.
    edit.SetValueType(NUMERIC_INT16, 0);
    Put("1999", 1, 3);
    SetClipboardText("23");
    edit.SendMessage(WM_PASTE);
    int start = 0, end = 0;
    edit.GetSel(start, end);
    // Two characters pasted at position 1 leave the caret at 1 + 2 = 3, and equal ends show that
    // no selection remains.
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 3);
}

TEST_F(NumericEditTest, ValuesAreReadAndWrittenClampedWithTheirDefault) {
    ConfigureFloat(0.0f, 10.0f);
    float value = 1.5f;
    // SetValue reads through the pointer according to the type, clamps to the range and writes
    // floats with two decimals, so 99 shows as "10.00".
    edit.SetValue(&value);
    EXPECT_EQ(Text(), "1.50");
    value = 99.0f;
    edit.SetValue(&value);
    EXPECT_EQ(Text(), "10.00");

    // The control leaves float mode here, so the variable handed to the reading calls below must
    // be an integer.
    Configure(NUMERIC_INT16, 1, static_cast<uint32_t>(-10), 10);
    int32_t read = 0;
    edit.SetWindowText("");
    // A result of 0 says that the text holds no number; GetValue then has to choose a value by
    // itself.
    EXPECT_EQ(edit.GetRawValue(&read), 0);
    edit.GetValue(&read);
    EXPECT_EQ(read, -10) << "an empty text without a default reads as the minimum";
    // With the flag set, the default of 4 replaces the minimum of -10 as the value of an empty
    // text.
    edit.m_hasDefault = 1;
    edit.m_default = 4;
    edit.GetValue(&read);
    EXPECT_EQ(read, 4);
    edit.SetWindowText("250xyz");
    EXPECT_EQ(edit.GetRawValue(&read), 1);
    EXPECT_EQ(read, 250) << "the raw value is not clamped; text after the number is ignored";
    edit.GetValue(&read);
    EXPECT_EQ(read, 10);
}

// Correction takes two forms: a number outside the range goes to the nearer bound, and an empty
// text becomes the middle rounded up. 1 and 100 give 50.5 and so 51; 0 and 4294967295 give
// 2147483648, which 32-bit arithmetic on the sum would miss by wrapping.
TEST_F(NumericEditTest, ValidateCorrectsTheTextAndSaysWhatTheRangeIs) {
    struct Case {
        const char* name;
        int32_t type;
        int32_t isSigned;
        uint32_t low;
        uint32_t high;
        const char* text;
        const char* corrected;
        const char* message;
    };
    const Case cases[] = {
        {"above the range", NUMERIC_INT8, 0, 1, 100, "250", "100",
         "Please enter a value between 1 and 100."},
        {"empty: the middle", NUMERIC_INT8, 0, 1, 100, "", "51",
         "Please enter a value between 1 and 100."},
        {"empty wide unsigned: the middle without wrapping", NUMERIC_INT32, 0, 0, 0xFFFFFFFFu, "",
         "2147483648", "Please enter a value between 0 and 4294967295."},
        {"empty wide signed", NUMERIC_INT32, 1, 0x7FFFFFFEu, 0x7FFFFFFFu, "", "2147483647",
         "Please enter a value between 2147483646 and 2147483647."},
    };
    for (const Case& c : cases) {
        Configure(c.type, c.isSigned, c.low, c.high);
        edit.SetWindowText(c.text);
        // The answer is scripted beforehand because Validate shows its message box, and waits for
        // the reply, inside the call.
        Script().ExpectMessageBox(IDOK);
        EXPECT_FALSE(edit.Validate()) << c.name;
        EXPECT_EQ(Text(), c.corrected) << c.name;
        // This has to stop the test, as back() on an empty vector is undefined.
        ASSERT_FALSE(Script().messageBoxTexts.empty());
        EXPECT_EQ(Script().messageBoxTexts.back(), c.message) << c.name;
        // The type word also holds the button flags, so the mask leaves just the icon to compare.
        EXPECT_EQ(Script().messageBoxTypes.back() & MB_ICONMASK, MB_ICONEXCLAMATION);
        int start = 0, end = 0;
        edit.GetSel(start, end);
        EXPECT_EQ(start, 0) << c.name;
        // The whole corrected text is selected, so that the user's next key replaces it.
        EXPECT_EQ(end, static_cast<int>(std::strlen(c.corrected)))
            << c.name << ": the text is selected";
        EXPECT_EQ(GetFocus(), edit.m_hWnd) << c.name;
    }
    ConfigureFloat(0.5f, 2.0f);
    edit.SetWindowText("3");
    Script().ExpectMessageBox(IDOK);
    EXPECT_FALSE(edit.Validate());
    // The message prints float bounds with six decimals, unlike the two that SetValue writes into
    // the edit.
    EXPECT_EQ(Script().messageBoxTexts.back(),
              "Please enter a value between 0.500000 and 2.000000.");
    edit.SetWindowText("1.25");
    EXPECT_TRUE(edit.Validate()) << "a value within the range needs nothing";
}

// Uses the same dialog and the same order of setup as the numeric fixture, with the character
// filter attached to the edit instead.
class CharFilterTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(host.CreateIndirect(&kTemplate));
        ASSERT_TRUE(edit.SubclassWindow(GetDlgItem(host, 10)));
        // The count is passed apart from the string, so a caller can forbid just the first
        // characters of a longer list.
        edit.SetForbiddenChars("<>:\"/\\|*?", 9);
    }
    void TearDown() override {
        edit.UnsubclassWindow();
        host.DestroyWindow();
        FrameworkTest::TearDown();
    }
    CDialog host;
    CCharFilterEditCtrl edit;
};

TEST_F(CharFilterTest, TheNineFileNameCharactersAreRefused) {
    // Looping over a std::string leaves out the terminating null, which a loop over the bare
    // literal would send as a tenth character.
    for (char c : std::string("<>:\"/\\|*?")) {
        edit.SetWindowText("ab");
        edit.SetSel(2, 2);
        int beeps = GetMessageBeepCount();
        edit.SendMessage(WM_CHAR, static_cast<unsigned char>(c), 1);
        EXPECT_EQ(WindowText(edit.m_hWnd), "ab") << c;
        EXPECT_EQ(GetMessageBeepCount(), beeps + 1) << c << ": a typed refusal beeps";
    }
    // The caret still stands after "ab" from the last refusal, so an allowed letter shows that the
    // filter does not block everything.
    edit.SendMessage(WM_CHAR, 'c', 1);
    EXPECT_EQ(WindowText(edit.m_hWnd), "abc");

    // Patterns allow the wildcards: only the first seven are refused.
    edit.SetForbiddenChars("<>:\"/\\|*?", 7);
    edit.SendMessage(WM_CHAR, '*', 1);
    EXPECT_EQ(WindowText(edit.m_hWnd), "abc*");
}

// The limit of 8 applies to the resulting text: "name" with "_1" makes 6 characters and passes,
// while ten digits would make 14 and are dropped whole instead of being cut to "name0123". Unlike
// a typed refusal, neither case beeps.
TEST_F(CharFilterTest, PastesWithARefusedCharacterOrTooLongAreDroppedSilently) {
    struct Case {
        const char* name;
        const char* clip;
        const char* after;
    };
    const Case cases[] = {
        {"a refused character", "a?b", "name"},
        {"clean text", "_1", "name_1"},
        {"longer than the limit", "0123456789", "name"},
    };
    edit.SetLimitText(8);
    for (const Case& c : cases) {
        edit.SetWindowText("name");
        edit.SetSel(4, 4);
        SetClipboardText(c.clip);
        int beeps = GetMessageBeepCount();
        edit.SendMessage(WM_PASTE);
        EXPECT_EQ(WindowText(edit.m_hWnd), c.after) << c.name;
        EXPECT_EQ(GetMessageBeepCount(), beeps) << c.name;
    }
}

} // namespace numeric_edit_test
} // namespace
