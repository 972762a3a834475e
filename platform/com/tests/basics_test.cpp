/*
 * Checks the platform's COM basics: GUID parsing and formatting, BSTR allocation and the Bstr
 * holder, Variant construction and type conversion, and the numeric values of common HRESULTs. The
 * locale test changes LC_NUMERIC and restores it at its end.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "platform/com/com.h"

TEST(Guid, ParsesAndFormatsTheRegistryForm) {
    constexpr GUID g = nvr::guid("{D46A7808-0621-458E-9F44-EE4677A9A816}");
    // static_assert shows that guid() parses at compile time.
    static_assert(g.Data1 == 0xD46A7808u && g.Data2 == 0x0621 && g.Data3 == 0x458E);
    EXPECT_EQ(g.Data4[0], 0x9F);
    EXPECT_EQ(g.Data4[7], 0x16);
    EXPECT_EQ(nvr::guidToString(g), "{D46A7808-0621-458E-9F44-EE4677A9A816}");
    // parseGuid accepts lowercase text without braces, and rejects a short last group, a wrong
    // separator, a non-hex digit and empty text.
    EXPECT_EQ(nvr::parseGuid("d46a7808-0621-458e-9f44-ee4677a9a816"), g);
    EXPECT_FALSE(nvr::parseGuid("{D46A7808-0621-458E-9F44-EE4677A9A81}"));
    EXPECT_FALSE(nvr::parseGuid("{D46A7808-0621-458E-9F44+EE4677A9A816}"));
    EXPECT_FALSE(nvr::parseGuid("{D46A7808-0621-458E-9F44-EE4677A9A81G}"));
    EXPECT_FALSE(nvr::parseGuid(""));

    // The braced form is 38 characters plus a terminator. A 38-unit buffer gets 0, while 39
    // returns 39, counting the terminator.
    OLECHAR buf[39];
    EXPECT_EQ(StringFromGUID2(g, buf, 38), 0);
    ASSERT_EQ(StringFromGUID2(g, buf, 39), 39);
    CLSID back{};
    EXPECT_EQ(CLSIDFromString(buf, &back), S_OK);
    EXPECT_EQ(back, g);
    EXPECT_EQ(CLSIDFromString(u"nonsense", &back), CO_E_CLASSSTRING);
    EXPECT_TRUE(IsEqualGUID(IID_NULL, GUID_NULL));
}

TEST(Bstr, AllocationLengthAndNull) {
    BSTR s = SysAllocString(u"abc");
    ASSERT_NE(s, nullptr);
    // Length counts 16-bit units and byte length doubles it: 3 and 6. A terminator follows at
    // s[3]. A null BSTR has length 0 and may be freed.
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(SysStringByteLen(s), 6u);
    EXPECT_EQ(s[3], 0);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_TRUE(SysReAllocString(&s, u"longer text"));
    EXPECT_EQ(SysStringLen(s), 11u);
    SysFreeString(s);
    SysFreeString(nullptr);

    // The Len variant keeps all 3 units, giving "a\0b", while bstrToUtf8 stops at the first NUL
    // and gives "a".
    const OLECHAR withNul[] = {u'a', 0, u'b'};
    BSTR n = SysAllocStringLen(withNul, 3);
    EXPECT_EQ(SysStringLen(n), 3u);
    EXPECT_EQ(nvr::bstrToUtf8Len(n), std::string("a\0b", 3));
    EXPECT_EQ(nvr::bstrToUtf8(n), "a");
    SysFreeString(n);
}

TEST(Bstr, Utf8RoundTripAndHolderOwnership) {
    nvr::Bstr b("livewall 1.0 型別程式庫");
    EXPECT_EQ(b.utf8(), "livewall 1.0 型別程式庫");
    // "livewall 1.0 " is 13 units and the five CJK characters add 5, giving 18 UTF-16 units.
    EXPECT_EQ(b.length(), 18u);
    nvr::Bstr copy = b;
    EXPECT_NE(copy.get(), b.get());
    EXPECT_EQ(copy.utf8(), b.utf8());
    // copy() hands out a new BSTR, which attach then gives to owner so it is freed with the
    // holder.
    BSTR returned = b.copy();  // what a getter hands out
    EXPECT_NE(returned, b.get());
    nvr::Bstr owner = nvr::Bstr::attach(returned);
    EXPECT_EQ(owner.utf8(), b.utf8());
    nvr::Bstr empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.utf8(), "");
    // out() lets a callee fill the holder's slot, as an [out] BSTR parameter would.
    BSTR* slot = empty.out();
    *slot = SysAllocString(u"x");
    EXPECT_EQ(empty.utf8(), "x");
}

TEST(Variant, ConstructsWithNaturalTypes) {
    EXPECT_EQ(nvr::Variant(int32_t{5}).vt, VT_I4);
    EXPECT_EQ(nvr::Variant(uint32_t{5}).vt, VT_UI4);
    EXPECT_EQ(nvr::Variant(int16_t{5}).vt, VT_I2);
    EXPECT_EQ(nvr::Variant(2.5).vt, VT_R8);
    EXPECT_EQ(nvr::Variant(true).vt, VT_BOOL);
    EXPECT_EQ(nvr::Variant(true).boolVal, VARIANT_TRUE);
    nvr::Variant s("text");
    ASSERT_EQ(s.vt, VT_BSTR);
    EXPECT_EQ(nvr::bstrToUtf8(s.bstrVal), "text");
    nvr::Variant copy = s;
    // Copying a string Variant gives it its own BSTR. Moving leaves the source VT_EMPTY.
    EXPECT_NE(copy.bstrVal, s.bstrVal);
    nvr::Variant moved = std::move(copy);
    EXPECT_EQ(copy.vt, VT_EMPTY);
    EXPECT_EQ(moved.toUtf8(), "text");
}

struct Conversion {
    const char* text;
    VARTYPE to;
    HRESULT expected;
    double value;
};

TEST(Variant, ChangeTypeFromTextInTheCLocale) {
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    std::string previous = saved ? saved : "C";
    // Switches to a locale that writes decimals with a comma, so "2.5" would misparse if the
    // conversion followed LC_NUMERIC. If setlocale fails, the test still runs in the current
    // locale.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // may not exist; the conversion must not care
    // Worked cases: 3.5 rounds to 4 but 2.5 to 2 (half to even). 4294967295 fits VT_UI4 and one
    // more overflows. -1 overflows an unsigned type. 40000 exceeds the VT_I2 maximum of 32767. Any
    // nonzero number such as 12 becomes true.
    const Conversion cases[] = {
        {"42", VT_I4, S_OK, 42},
        {" -7 ", VT_I4, S_OK, -7},
        {"2.5", VT_R8, S_OK, 2.5},
        {"3.5", VT_I4, S_OK, 4},  // rounds half to even
        {"2.5", VT_I4, S_OK, 2},
        {"4294967295", VT_UI4, S_OK, 4294967295.0},
        {"4294967296", VT_UI4, DISP_E_OVERFLOW, 0},
        {"-1", VT_UI4, DISP_E_OVERFLOW, 0},
        {"40000", VT_I2, DISP_E_OVERFLOW, 0},
        {"abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"true", VT_BOOL, S_OK, -1},
        {"False", VT_BOOL, S_OK, 0},
        {"0", VT_BOOL, S_OK, 0},
        {"12", VT_BOOL, S_OK, -1},
    };
    for (const Conversion& c : cases) {
        nvr::Variant in(c.text);
        nvr::Variant out;
        HRESULT hr = VariantChangeType(&out, &in, 0, c.to);
        EXPECT_EQ(hr, c.expected) << c.text;
        // The type and value are checked only when the conversion succeeded, since out is
        // meaningless after a failure.
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(out.vt, c.to) << c.text;
            EXPECT_DOUBLE_EQ(out.toDouble(), c.value) << c.text;
        }
    }
    // EXPECT failures do not abort the test, so the locale is restored even when cases fail.
    std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST(Variant, ChangeTypeToTextAndByReference) {
    EXPECT_EQ(nvr::Variant(int32_t{-12}).toUtf8(), "-12");
    EXPECT_EQ(nvr::Variant(0.25).toUtf8(), "0.25");
    // toUtf8 gives "True" for true, while VariantChangeType to VT_BSTR gives "0" for false; the
    // two paths format booleans differently.
    EXPECT_EQ(nvr::Variant(true).toUtf8(), "True");
    nvr::Variant b(false);
    nvr::Variant text;
    EXPECT_EQ(VariantChangeType(&text, &b, 0, VT_BSTR), S_OK);
    EXPECT_EQ(nvr::bstrToUtf8(text.bstrVal), "0");

    LONG target = 17;
    // A by-reference VI4 conversion reads through the pointer, giving 17.0.
    nvr::Variant ref = nvr::Variant::byRef(VT_I4, &target);
    nvr::Variant copy;
    EXPECT_EQ(VariantChangeType(&copy, &ref, 0, VT_R8), S_OK);
    EXPECT_DOUBLE_EQ(copy.dblVal, 17.0);
    // In place, and clearing a by-reference VARIANT never frees the target.
    ref.clear();
    EXPECT_EQ(target, 17);

    nvr::Variant n(int32_t{9});
    // changeType converts in place, replacing the integer with a BSTR.
    EXPECT_EQ(n.changeType(VT_BSTR), S_OK);
    EXPECT_EQ(n.vt, VT_BSTR);
    EXPECT_EQ(nvr::bstrToUtf8(n.bstrVal), "9");
    nvr::Variant empty;
    // An empty Variant converts to 0 even though 3 is passed.
    EXPECT_EQ(empty.toInt(3), 0);
}

TEST(HResult, ValuesAreWindowsOwn) {
    // These are the Windows bit patterns, compared as unsigned 32-bit values. S_FALSE counts as
    // success.
    EXPECT_EQ(static_cast<uint32_t>(E_FAIL), 0x80004005u);
    EXPECT_EQ(static_cast<uint32_t>(E_NOINTERFACE), 0x80004002u);
    EXPECT_EQ(static_cast<uint32_t>(E_POINTER), 0x80004003u);
    EXPECT_EQ(static_cast<uint32_t>(E_INVALIDARG), 0x80070057u);
    EXPECT_EQ(static_cast<uint32_t>(REGDB_E_CLASSNOTREG), 0x80040154u);
    EXPECT_EQ(static_cast<uint32_t>(CLASS_E_CLASSNOTAVAILABLE), 0x80040111u);
    EXPECT_EQ(static_cast<uint32_t>(CONNECT_E_NOCONNECTION), 0x80040200u);
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_FAIL));
}
