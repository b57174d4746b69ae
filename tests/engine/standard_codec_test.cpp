/*
 * Checks the standard codec in four ways: values survive a round trip, known values have exact
 * bytes, malformed input is refused, and randomly damaged messages are either refused or stay
 * consistent. Every value is a type byte followed by its content; strings, bytes, lists and maps
 * carry a size or count first, and doubles are padded to a multiple of 8 from the message's start.
 * The helpers build the inputs, and identical() replaces == where the bits of a double matter.
 */
#include "channel_testing.h"
#include "client/method_codec.h"
#include "client/standard_codec.h"
#include "test_registry.h"

#include <QTest>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>

using engine::EncodableBytes;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using Bytes = std::vector<std::uint8_t>;


namespace {

// Values nested `depth` levels deep: [[[...null...]]].
EncodableValue nested(int depth) {
    EncodableValue value;
    // The innermost null counts as level 1, so nested(1) is null alone and nested(3) is [[null]],
    // two lists around it.
    for (int level = 1; level < depth; ++level) value = EncodableList{std::move(value)};
    return value;
}

// Reads two digits per byte and skips spaces between bytes: "03 0402" gives 3, 4, 2. Digits must
// come in whole pairs, because c moves on by two and would step past the end of the text after a
// single one.
Bytes hex(const char *text) {
    Bytes bytes;
    for (const char *c = text; *c;) {
        if (*c == ' ') {
            ++c;
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(c, 2), nullptr, 16)));
        c += 2;
    }
    return bytes;
}

// Doubles compare by their bits, so that NaN and -0.0 round-trip checks mean something.
bool identical(const EncodableValue &a, const EncodableValue &b) {
    const auto *x = a.get<double>();
    const auto *y = b.get<double>();
    // With ==, NaN would differ from itself and -0.0 would equal 0.0, so one check would fail
    // wrongly and the other would pass wrongly. A double against another kind falls through to the
    // last line.
    if (x && y) return std::memcmp(x, y, sizeof(double)) == 0;
    // Lists are walked item by item so that doubles inside them are compared by bits too.
    if (const auto *la = a.get<EncodableList>(), *lb = b.get<EncodableList>(); la && lb) {
        if (la->size() != lb->size()) return false;
        for (std::size_t i = 0; i < la->size(); ++i) {
            if (!identical((*la)[i], (*lb)[i])) return false;
        }
        return true;
    }
    return a == b;
}

// A message holding every kind of value, doubles at odd offsets.
EncodableValue everything() {
    return EncodableMap{
        {"null", {}},
        {true, false},
        {std::int32_t(7), std::int64_t(-1)},
        {"real", 2.5},
        {"list", EncodableList{"x", 1.0, EncodableBytes{1, 2, 3}, EncodableList{}, EncodableMap{}}},
        {EncodableBytes{0xff}, std::string(300, 'a')},
    };
}

} // namespace

class StandardCodecTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data() {
        QTest::addColumn<EncodableValue>("value");
        QTest::newRow("null") << EncodableValue();
        QTest::newRow("true") << EncodableValue(true);
        QTest::newRow("false") << EncodableValue(false);
        QTest::newRow("int32 zero") << EncodableValue(std::int32_t(0));
        QTest::newRow("int32 largest") << EncodableValue(std::numeric_limits<std::int32_t>::max());
        QTest::newRow("int32 smallest") << EncodableValue(std::numeric_limits<std::int32_t>::min());
        // Would fit in 32 bits, but the type is part of the value and must not shrink on the way.
        QTest::newRow("int64 small stays int64") << EncodableValue(std::int64_t(1));
        QTest::newRow("int64 largest") << EncodableValue(std::numeric_limits<std::int64_t>::max());
        QTest::newRow("int64 smallest") << EncodableValue(std::numeric_limits<std::int64_t>::min());
        QTest::newRow("double") << EncodableValue(0.1);
        QTest::newRow("negative zero") << EncodableValue(-0.0);
        QTest::newRow("infinity") << EncodableValue(std::numeric_limits<double>::infinity());
        QTest::newRow("not a number") << EncodableValue(std::numeric_limits<double>::quiet_NaN());
        QTest::newRow("smallest subnormal") << EncodableValue(std::numeric_limits<double>::denorm_min());
        QTest::newRow("empty string") << EncodableValue(std::string());
        QTest::newRow("utf-8 string") << EncodableValue("héllo ✓");
        // The length is given because a plain literal would end at the zero byte.
        QTest::newRow("string with zero byte") << EncodableValue(std::string("a\0b", 3));
        // The string rows sit on both sides of each size form: 253 is the last size held in one
        // byte, 254 the first in 16 bits, 65535 the last in 16 and 65536 the first in 32.
        QTest::newRow("string of 253") << EncodableValue(std::string(253, 's'));
        QTest::newRow("string of 254") << EncodableValue(std::string(254, 's'));
        QTest::newRow("string of 65535") << EncodableValue(std::string(65535, 's'));
        QTest::newRow("string of 65536") << EncodableValue(std::string(65536, 's'));
        QTest::newRow("empty bytes") << EncodableValue(EncodableBytes{});
        QTest::newRow("bytes of 300") << EncodableValue(EncodableBytes(300, 0xab));
        QTest::newRow("empty list") << EncodableValue(EncodableList{});
        // The items between the doubles shift them, so the padding differs each time: 5 bytes
        // before 1.0, 4 before 2.0 and 6 before 3.0.
        QTest::newRow("list of doubles") << EncodableValue(EncodableList{1.0, "x", 2.0, true, 3.0});
        QTest::newRow("empty map") << EncodableValue(EncodableMap{});
        QTest::newRow("map with repeated key")
            << EncodableValue(EncodableMap{{"k", std::int32_t(1)}, {"k", std::int32_t(2)}});
        QTest::newRow("every kind") << everything();
        // The deepest value allowed. One level more is refused by both the decoder and the
        // encoder, in tests of their own.
        QTest::newRow("deepest nesting") << nested(engine::standard_codec::maxDepth);
    }
    void roundTrip() {
        QFETCH(EncodableValue, value);
        const auto decoded = engine::standard_codec::decode(engine::standard_codec::encode(value));
        QVERIFY(decoded);
        QVERIFY(identical(*decoded, value));
        // Compares the kind held, so an int64 that came back as an int32 would be caught.
        QCOMPARE(decoded->index(), value.index());
    }

    // Pins the exact bytes. A round trip alone would miss a mistake made the same way in writing
    // and reading.
    void layout_data() {
        QTest::addColumn<EncodableValue>("value");
        QTest::addColumn<Bytes>("bytes");
        QTest::newRow("null") << EncodableValue() << hex("00");
        QTest::newRow("true") << EncodableValue(true) << hex("01");
        QTest::newRow("false") << EncodableValue(false) << hex("02");
        QTest::newRow("int32 little-endian") << EncodableValue(std::int32_t(0x01020304)) << hex("03 04030201");
        // -2 is fffffffe in two's complement, written lowest byte first.
        QTest::newRow("int32 negative") << EncodableValue(std::int32_t(-2)) << hex("03 feffffff");
        QTest::newRow("int64") << EncodableValue(std::int64_t(0x0102030405060708)) << hex("04 0807060504030201");
        // The type byte sits at offset 0, so 7 zero bytes bring the number to offset 8.
        QTest::newRow("double padded to 8") << EncodableValue(1.0) << hex("06 00000000000000 000000000000f03f");
        // List type, count and double type take 3 bytes, so 5 bytes of padding follow.
        QTest::newRow("double in a list") << EncodableValue(EncodableList{1.0})
                                          << hex("0c 01 06 0000000000 000000000000f03f");
        // Two bytes of list header, five of string and one type byte make 8, so no padding is
        // written.
        QTest::newRow("double already aligned") << EncodableValue(EncodableList{"abc", 1.0})
                                                << hex("0c 02 07 03 616263 06 000000000000f03f");
        QTest::newRow("string") << EncodableValue("hi") << hex("07 02 6869");
        QTest::newRow("bytes") << EncodableValue(EncodableBytes{9, 8}) << hex("08 02 0908");
        QTest::newRow("map") << EncodableValue(EncodableMap{{"a", true}}) << hex("0d 01 07 01 61 01");
        // fe announces a 16-bit size, and 254 itself is then fe 00. The resize adds the 254 zero
        // bytes of content, 258 bytes in all.
        Bytes size254 = hex("08 fe fe00");
        size254.resize(size254.size() + 254, 0);
        QTest::newRow("size 254 takes 16 bits") << EncodableValue(EncodableBytes(254, 0)) << size254;
        // ff announces a 32-bit size; 65536 is 00 00 01 00, lowest byte first.
        Bytes size65536 = hex("08 ff 00000100");
        size65536.resize(size65536.size() + 65536, 0);
        QTest::newRow("size 65536 takes 32 bits") << EncodableValue(EncodableBytes(65536, 0)) << size65536;
    }
    void layout() {
        QFETCH(EncodableValue, value);
        QFETCH(Bytes, bytes);
        QCOMPARE(engine::standard_codec::encode(value), bytes);
        const auto decoded = engine::standard_codec::decode(bytes);
        QVERIFY(decoded && *decoded == value);
    }

    // These messages are only decoded, never compared with encode(), which would write the same
    // values in the shortest size form and with zero padding.
    void acceptsWhatOtherWritersProduce_data() {
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<EncodableValue>("value");
        QTest::newRow("small size written in 16 bits") << hex("07 fe 0100 61") << EncodableValue("a");
        QTest::newRow("small size written in 32 bits") << hex("07 ff 01000000 61") << EncodableValue("a");
        // Padding is skipped without a look at its content.
        QTest::newRow("padding bytes not zero") << hex("06 01020304050607 000000000000f03f") << EncodableValue(1.0);
    }
    void acceptsWhatOtherWritersProduce() {
        QFETCH(Bytes, bytes);
        QFETCH(EncodableValue, value);
        const auto decoded = engine::standard_codec::decode(bytes);
        QVERIFY(decoded && *decoded == value);
    }

    void refusesMalformed_data() {
        QTest::addColumn<Bytes>("bytes");
        QTest::newRow("empty message") << Bytes{};
        QTest::newRow("unknown type") << hex("05");
        QTest::newRow("typed list is not carried") << hex("09 00");
        QTest::newRow("type beyond the table") << hex("c8");
        QTest::newRow("int32 cut") << hex("03 0102");
        QTest::newRow("int64 cut") << hex("04 01020304050607");
        QTest::newRow("double padding cut") << hex("06 0000");
        QTest::newRow("double cut after padding") << hex("06 00000000000000 0000");
        // Claims 5 bytes where 2 follow.
        QTest::newRow("string longer than the message") << hex("07 05 6162");
        QTest::newRow("16-bit size cut") << hex("07 fe 01");
        QTest::newRow("32-bit size cut") << hex("08 ff 010000");
        QTest::newRow("largest string size") << hex("07 ff ffffffff 61");
        // Storage reserved from the claimed count would ask for billions of items before the lack
        // of bytes is noticed.
        QTest::newRow("list claiming four billion items") << hex("0c ff ffffffff 00");
        QTest::newRow("list with fewer items") << hex("0c 03 00 00");
        QTest::newRow("map claiming four billion entries") << hex("0d ff ffffffff 00 00");
        QTest::newRow("map missing a value") << hex("0d 01 00");
        // A message is exactly one value, so a second null after the first is an error.
        QTest::newRow("bytes after the value") << hex("00 00");
        QTest::newRow("item of unknown type") << hex("0c 01 63");
        Bytes tooDeep;
        // Each 0c 01 opens a list of one item. With the null added below, which is a level too,
        // this makes maxDepth + 1 levels.
        for (int level = 0; level < engine::standard_codec::maxDepth; ++level) tooDeep.insert(tooDeep.end(), {0x0c, 0x01});
        tooDeep.push_back(0x00);
        QTest::newRow("nested one level too deep") << tooDeep;
        Bytes veryDeep;
        // Two million bytes that only open lists. The depth limit must stop the decoder early;
        // recursion without one could exhaust the stack.
        for (int level = 0; level < 1000000; ++level) veryDeep.insert(veryDeep.end(), {0x0c, 0x01});
        QTest::newRow("nested a million levels") << veryDeep;
    }
    void refusesMalformed() {
        QFETCH(Bytes, bytes);
        // A copy of exactly the message's size, so the sanitizer sees any read past its end.
        const auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), copy.get());
        QVERIFY(!engine::standard_codec::decode({copy.get(), bytes.size()}));
    }

    // Cuts the message at every length short of the whole. Each cut must fail because the outer
    // map states its entry count up front, so a prefix always lacks part of an entry.
    void everyTruncationIsRefused() {
        const auto message = engine::standard_codec::encode(everything());
        for (std::size_t size = 0; size < message.size(); ++size) {
            const auto copy = std::make_unique<std::uint8_t[]>(size);
            std::copy(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(size), copy.get());
            // Prints the length at which a cut message was wrongly accepted.
            QVERIFY2(!engine::standard_codec::decode({copy.get(), size}), qPrintable(QString::number(size)));
        }
    }

    // Random changes to a valid message never crash the decoder, and whatever it accepts
    // encodes back to a message it decodes to the same value.
    void mutatedMessagesStayWellBehaved() {
        const auto message = engine::standard_codec::encode(everything());
        // A fixed seed gives the same changes on each run, so a failure can be repeated.
        std::mt19937 random(20240601);
        for (int round = 0; round < 20000; ++round) {
            Bytes mutated = message;
            // One to four changes per round.
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int change = 0; change < changes; ++change) {
                const auto at = random() % mutated.size();
                // Overwrites, removes or inserts one byte. An insertion goes before an existing
                // byte, never after the last.
                switch (random() % 3) {
                case 0: mutated[at] = static_cast<std::uint8_t>(random()); break;
                case 1: mutated.erase(mutated.begin() + static_cast<std::ptrdiff_t>(at)); break;
                default: mutated.insert(mutated.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random()));
                }
                // Keeps at least one byte, since the next change takes a remainder by the size,
                // and a size of 0 would be undefined.
                if (mutated.empty()) mutated.push_back(0);
            }
            const auto decoded = engine::standard_codec::decode(mutated);
            // Refusal is a valid outcome here; only accepted messages are checked further.
            if (!decoded) continue;
            // Values are compared rather than bytes, because an accepted message may hold a longer
            // size form or non-zero padding that the encoder would not write again.
            const auto again = engine::standard_codec::decode(engine::standard_codec::encode(*decoded));
            QVERIFY(again && identical(*again, *decoded));
        }
    }

    void encodingTooDeepIsRefused() {
        // The encoder throws rather than produce a message its own decoder would refuse.
        // nested(maxDepth) passes in roundTrip, so the two tests together fix the exact limit.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 engine::standard_codec::encode(nested(engine::standard_codec::maxDepth + 1)));
    }
};

ORVEL_TEST(StandardCodecTest)
#include "standard_codec_test.moc"
