/*
 * Checks how method calls and reply envelopes are written and read, and that malformed ones are
 * refused. A call is two standard-codec values in a row, name then arguments. An envelope is a
 * flag byte, then one value for success (0) or code, message and details for an error (1).
 * concat() and flagged() build such bytes without the method codec, so bad input can be made that
 * its encoders would not write.
 */
#include "channel_testing.h"
#include "client/method_codec.h"
#include "client/standard_codec.h"
#include "test_registry.h"

#include <QTest>

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodReply;
using Bytes = std::vector<std::uint8_t>;


namespace {

// Puts the values one after another with no count or separator; {} stands for null. concat({"a",
// {}}) gives 07 01 61 00.
Bytes concat(std::initializer_list<EncodableValue> values) {
    Bytes out;
    for (const auto &value : values) engine::standard_codec::write(out, value);
    return out;
}

Bytes flagged(std::uint8_t flag, std::initializer_list<EncodableValue> values) {
    // Braces make a vector of one byte with this value; parentheses would make flag zero bytes.
    Bytes out{flag};
    for (const auto &value : values) engine::standard_codec::write(out, value);
    return out;
}

} // namespace

class MethodCodecTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void methodCallRoundTrips() {
        const engine::MethodCall call{"isEnabled", EncodableMap{{"a", EncodableList{1.5, "b"}}}};
        const auto decoded = engine::method_codec::decodeMethodCall(engine::method_codec::encodeMethodCall(call));
        QVERIFY(decoded);
        QCOMPARE(decoded->method, call.method);
        QVERIFY(decoded->arguments == call.arguments);
    }

    void methodCallRefusesWhatIsNotOne_data() {
        QTest::addColumn<Bytes>("message");
        QTest::newRow("empty") << Bytes{};
        // Arguments may be null but not absent, so a name alone is not a call.
        QTest::newRow("name only") << concat({"lockScreen"});
        QTest::newRow("name is not text") << concat({std::int32_t(1), {}});
        // The first null is the arguments; the second is left over, and leftovers are refused.
        QTest::newRow("bytes after the arguments") << concat({"lockScreen", {}, {}});
        // The name "a" reads well, then a string claims 9 bytes where one follows.
        QTest::newRow("arguments cut") << Bytes{7, 1, 'a', 7, 9, 'x'};
        // This is 00 01. Read as a call, the flag 0 becomes a null where the name should be, so a
        // reply cannot pass for a call.
        QTest::newRow("success envelope") << engine::method_codec::encodeSuccessEnvelope(true);
    }
    void methodCallRefusesWhatIsNotOne() {
        QFETCH(Bytes, message);
        QVERIFY(!engine::method_codec::decodeMethodCall(message));
    }

    void envelopes_data() {
        QTest::addColumn<Bytes>("reply");
        QTest::addColumn<int>("kind");
        QTest::addColumn<EncodableValue>("value");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // The messenger sends an empty reply when a channel has no handler, so a caller sees that
        // as not implemented.
        QTest::newRow("empty reply is not implemented")
            << Bytes{} << int(MethodReply::Kind::NotImplemented) << EncodableValue() << "" << "";
        QTest::newRow("success") << engine::method_codec::encodeSuccessEnvelope(true)
                                 << int(MethodReply::Kind::Success) << EncodableValue(true) << "" << "";
        QTest::newRow("success with null") << engine::method_codec::encodeSuccessEnvelope({})
                                           << int(MethodReply::Kind::Success) << EncodableValue() << "" << "";
        QTest::newRow("error with message and details")
            << engine::method_codec::encodeErrorEnvelope("denied", "Not allowed.", EncodableList{1.0})
            << int(MethodReply::Kind::Error) << EncodableValue(EncodableList{1.0}) << "denied" << "Not allowed.";
        // The message goes out as null and comes back as empty text, so the two are the same to a
        // caller.
        QTest::newRow("error without message")
            << engine::method_codec::encodeErrorEnvelope("denied", "", {}) << int(MethodReply::Kind::Error)
            << EncodableValue() << "denied" << "";
    }
    void envelopes() {
        QFETCH(Bytes, reply);
        QFETCH(int, kind);
        QFETCH(EncodableValue, value);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const auto decoded = engine::method_codec::decodeEnvelope(reply);
        // Stops the test before the dereferences below if the reply was refused.
        QVERIFY(decoded);
        QCOMPARE(int(decoded->kind), kind);
        QVERIFY(decoded->value == value);
        QCOMPARE(QString::fromStdString(decoded->errorCode), code);
        QCOMPARE(QString::fromStdString(decoded->errorMessage), message);
    }

    void errorWithoutMessageWritesNull() {
        // Expects 01 07 01 63 00 00. The envelope rows see only the decoded text, which is empty
        // either way, so the bytes themselves are compared here.
        QCOMPARE(engine::method_codec::encodeErrorEnvelope("c", "", {}), flagged(1, {"c", {}, {}}));
    }

    void envelopeRefusesMalformed_data() {
        QTest::addColumn<Bytes>("reply");
        QTest::newRow("unknown flag") << flagged(2, {true});
        // The flag alone is not a null result; that takes 00 00.
        QTest::newRow("success without value") << Bytes{0};
        QTest::newRow("success with bytes after") << flagged(0, {true, true});
        QTest::newRow("error code not text") << flagged(1, {std::int32_t(5), {}, {}});
        // The message may be text or null, and nothing else.
        QTest::newRow("error message not text") << flagged(1, {"c", true, {}});
        // Details must be written as null even when there are none.
        QTest::newRow("error without details") << flagged(1, {"c", "m"});
        QTest::newRow("error with bytes after") << flagged(1, {"c", "m", {}, {}});
    }
    void envelopeRefusesMalformed() {
        QFETCH(Bytes, reply);
        QVERIFY(!engine::method_codec::decodeEnvelope(reply));
    }
};

ORVEL_TEST(MethodCodecTest)
#include "method_codec_test.moc"
