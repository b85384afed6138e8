/*
 * Encrypts sample texts and decrypts them back under one key, holding the stored form to a single
 * trimmed line of at most 512 characters.
 */
#include "runtime/devices/cipher.h"

#include <gtest/gtest.h>

TEST(Cipher, RoundTripAndStoredForm)
{
    const QString key = "测试密钥KEY";
    for (const QString& plain : {QString(""), QString("sa"), QString("127.0.0.1:5432"), QString("积分数据库"),
                                 QString(300, 'x')}) {
        QString stored;
        ASSERT_TRUE(rt::devices::encryptString(plain, key, stored));
        EXPECT_EQ(stored, stored.trimmed());
        EXPECT_FALSE(stored.contains('\n'));
        EXPECT_LE(stored.size(), 512);
        QString back;
        ASSERT_TRUE(rt::devices::decryptString(stored, key, back));
        EXPECT_EQ(back, plain);
    }
    // Both refused calls share this marker, so the one comparison at the end shows that neither
    // wrote to its output.
    QString stored, back = "untouched";
    rt::devices::encryptString("secret", key, stored);
    EXPECT_FALSE(rt::devices::decryptString(stored, "other key", back));
    EXPECT_FALSE(rt::devices::decryptString("not a stored form", key, back));
    EXPECT_EQ(back, "untouched");
}
