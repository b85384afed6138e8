// The format registry of the abstract workbook and the converting bodies of the abstract sheet and format.
#include "xlswriter/n_xls_workbook.h"

#include <gtest/gtest.h>

namespace {

// A format whose key is one text: enough for the registry, which compares keys only.
class KeyedFormat : public n_xls_format {
public:
    explicit KeyedFormat(std::u16string key) : key_(std::move(key)) {}
    std::u16string of_get_format_key() const override
    {
        ++calls;
        return key_;
    }
    int of_set_font(const std::u16string& name) override
    {
        font = name;
        return 1;
    }
    std::u16string key_;
    std::u16string font;
    mutable int calls = 0;
};

class TestBook : public n_xls_workbook {};

// A sheet that implements only the string forms, like the second writer.
class StringSheet : public n_xls_worksheet {
public:
    int of_write(u32 /*r*/, u32 /*c*/, const std::u16string& s) override
    {
        last = s;
        return 7;
    }
    int of_write(u32 /*r*/, u32 /*c*/, const std::u16string& s, const fmt& f) override
    {
        last = s;
        withFormat = f;
        return 8;
    }
    std::u16string of_get_name() const override { return u"账单"; }
    std::u16string last;
    fmt withFormat;
};

}  // namespace

TEST(FormatRegistry, EqualKeysShareOneIndex)
{
    TestBook book;
    auto a = std::make_shared<KeyedFormat>(u"default");
    auto b = std::make_shared<KeyedFormat>(u"blue underline");
    auto c = std::make_shared<KeyedFormat>(u"default");
    auto never = std::make_shared<KeyedFormat>(u"never registered");

    EXPECT_EQ(book.of_reg_format(a), 15);
    EXPECT_EQ(book.of_reg_format(b), 16);
    EXPECT_EQ(book.of_reg_format(c), 15);
    EXPECT_EQ(book.il_formatindex, 2);
    EXPECT_EQ(book.ii_xf_index, 16);
    EXPECT_EQ(c->ii_xf_index, 0);  // shares the index without being stored
    ASSERT_EQ(book.invo_formats.size(), 2u);
    EXPECT_EQ(book.invo_formats[0], a);

    // A registered format answers at once; an equal one computes its key on every call.
    int before = a->calls;
    EXPECT_EQ(book.of_reg_format(a), 15);
    EXPECT_EQ(a->calls, before);
    EXPECT_EQ(book.of_get_xf(c), 15);
    EXPECT_EQ(c->calls, 2);

    EXPECT_EQ(book.of_get_xf(never), 15);
    EXPECT_EQ(book.il_formatindex, 2);
    EXPECT_EQ(book.of_reg_format(never), 17);
    EXPECT_EQ(book.of_get_xf(never), 17);

    // A format changed after registration keeps its index.
    a->key_ = u"changed";
    EXPECT_EQ(book.of_reg_format(a), 15);

    EXPECT_EQ(book.of_set_temp_dir(u""), 0);
    EXPECT_EQ(book.ue_add_unicode(xls::blob()), 1u);
    EXPECT_EQ(book.of_addformat(), nullptr);
    EXPECT_EQ(book.of_addworksheet(u"x"), nullptr);
}

TEST(WriterInterface, UnicodeFormsConvertAndHandOn)
{
    n_xls_subroutines_v97 sub;
    StringSheet impl;
    n_xls_worksheet& sheet = impl;  // the export sees sheets and formats through the interface
    auto f = std::make_shared<KeyedFormat>(u"k");
    n_xls_format& format = *f;
    EXPECT_EQ(sheet.of_write(1, 2, sub.to_unicode(u"会员")), 7);
    EXPECT_EQ(impl.last, u"会员");
    EXPECT_EQ(sheet.of_write(1, 2, sub.to_unicode(u"a\uAC00"), f), 8);  // not in the system code page
    EXPECT_EQ(impl.last, u"a?");
    EXPECT_EQ(impl.withFormat, f);
    EXPECT_EQ(sheet.of_get_name_unicode(), sub.to_unicode(u"账单"));
    EXPECT_EQ(sheet.of_merge_write(0, 0, 1, 1, sub.to_unicode(u"x"), f), 0);
    EXPECT_EQ(sheet.of_set_row_format(0, f), 1);
    EXPECT_EQ(sheet.of_set_footer(u"x", 0.5), 1);
    EXPECT_EQ(sheet.of_insert_bitmap(0, 0, u"a.bmp"), 1);
    EXPECT_EQ(sheet.of_write(0, 0, 1.5), 0);

    EXPECT_EQ(format.of_set_font(sub.to_unicode(u"宋体")), 1);
    EXPECT_EQ(f->font, u"宋体");
    EXPECT_EQ(format.of_set_num_format(sub.to_unicode(u"0.00")), 0);
    n_xls_format plain;
    EXPECT_EQ(plain.of_get_format_key(), u"");
}
