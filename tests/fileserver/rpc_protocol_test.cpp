// The wire protocol on its own: frames, message decoding of bad input, base64, the
// reconnect classification and the day credentials.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fileserver/rpc.Credentials.h"
#include "fileserver/rpc.Protocol.h"
#include "util/qon.lib.JSON.h"

namespace {

// Two frames back to back, the second with an empty payload, go in one byte at a time, so header
// and payload are both split at every possible point. The return value of next() tells an empty
// frame from no frame, since p is "" for the second one as well.
TEST(RpcFrames, WholeAndSplitFrames) {
  std::string two = rpc::encodeFrame("{\"a\":1}") + rpc::encodeFrame("");
  rpc::FrameDecoder d;
  for (char c : two) d.feed(&c, 1);  // one byte at a time
  std::string p;
  ASSERT_TRUE(d.next(p));
  EXPECT_EQ(p, "{\"a\":1}");
  ASSERT_TRUE(d.next(p));
  EXPECT_EQ(p, "");
  EXPECT_FALSE(d.next(p));
  // With both frames taken out, no byte may be left over that would count as the start of a third.
  EXPECT_FALSE(d.midFrame());
}

TEST(RpcFrames, BadHeadersFailAtOnce) {
  struct Case {
    std::string bytes;
    int code;
  };
  // A code of 0 marks input that must not throw: "K" alone can still grow into the "KRP1" magic,
  // while "KX" no longer can. The last case has the right magic but announces 4294967295 bytes,
  // far over the 1024 given to the decoder.
  for (const Case& c :
       {Case{"XRP1\0\0\0\1", rpc::kProtocolError}, Case{"K", 0}, Case{"KX", rpc::kProtocolError},
        Case{std::string("KRP1\xff\xff\xff\xff", 8), rpc::kFrameTooLarge}}) {
    rpc::FrameDecoder d(1024);
    if (c.code == 0) {
      EXPECT_NO_THROW(d.feed(c.bytes.data(), c.bytes.size()));
      continue;
    }
    try {
      // The error has to come out of feed() itself; next() is not called here, so a bad header is
      // caught without waiting for the payload.
      d.feed(c.bytes.data(), c.bytes.size());
      ADD_FAILURE() << "accepted " << c.bytes;
    } catch (const rpc::Error& e) {
      EXPECT_EQ(e.code(), c.code);
    }
  }
}

TEST(RpcFrames, AnnouncedLengthAllocatesNothingUpFront) {
  // A header announcing 100 MiB under a 128 MiB limit, followed by 10 bytes: the decoder
  // holds what arrived, not what was announced.
  std::string h = std::string("KRP1", 4) + std::string("\x06\x40\x00\x00", 4) + "0123456789";
  rpc::FrameDecoder d;
  d.feed(h.data(), h.size());
  EXPECT_TRUE(d.midFrame());
  // The count includes the header: 4 bytes of magic, 4 of length and 10 of payload make 18.
  EXPECT_EQ(d.pending(), h.size());
  std::string p;
  EXPECT_FALSE(d.next(p));
}

TEST(RpcMessages, MalformedRepliesAreBadReplies) {
  // Each entry breaks one rule of the reply format. 4294967296 is 2^32, so it would turn into 0 if
  // it were cut to 32 bits instead of being range-checked.
  const char* bad[] = {
      "",
      "{",
      "[1,2]",
      R"({"seq":1})",                                              // no "ok"
      R"({"seq":1,"ok":false})",                                   // error without code
      R"({"seq":1,"ok":true,"params":[{"t":6,"v":"x"}]})",         // Int32 holding text
      R"({"seq":1,"ok":true,"params":[{"t":6,"v":4294967296}]})",  // out of the Int32 range
      R"({"seq":1,"ok":true,"params":[{"t":20,"v":-1}]})",         // negative UInt8
      R"({"seq":1,"ok":true,"params":[{"t":22,"v":"@@@"}]})",      // bad base64
      R"({"seq":1,"ok":true,"params":[{"v":1}]})",                 // no type
      R"({"seq":1,"ok":true,"params":{"t":6}})",                   // params not a list
      R"({"seq":1,"ok":true,"columns":[6],"rows":[[{"t":6,"v":1},{"t":6,"v":2}]]})",  // row wider
                                                                                      // than
                                                                                      // columns
      R"({"seq":-4,"ok":true})",
  };
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    try {
      rpc::decodeReply(b);
      ADD_FAILURE() << "accepted";
    } catch (const rpc::Error& e) {
      EXPECT_EQ(e.code(), rpc::kBadReply);
    }
  }
}

TEST(RpcMessages, RoundTripKeepsTypesAndUnknownCodes) {
  rpc::Reply r;
  r.seq = 9;
  r.ok = true;
  // The explicit length 3 is needed because the blob starts with a NUL, which would otherwise end
  // the literal at once.
  r.params.push_back(rpc::Value::ofBlob(rpc::DataType::BinaryBlob, std::string("\0\xff\x01", 3)));
  // This value lies below the 32-bit minimum of -2147483648, so a narrowing on either side would
  // show.
  r.params.push_back(rpc::Value::ofInt(rpc::DataType::Int64, -9000000000LL));
  r.params.push_back(rpc::Value::null(rpc::DataType::WideString));
  // A value whose numeric code has no matching type: the code 99 must survive the round trip
  // beside DataType::Unknown, so it isn't lost when the type isn't recognised.
  rpc::Value odd = rpc::Value::ofText(rpc::DataType::WideString, "?");
  odd.typeCode = 99;
  odd.type = rpc::DataType::Unknown;
  r.params.push_back(odd);
  rpc::Reply back = rpc::decodeReply(rpc::encodeReply(r));
  ASSERT_EQ(back.params.size(), 4u);
  EXPECT_EQ(back.params[0].s, std::string("\0\xff\x01", 3));
  EXPECT_EQ(back.params[1].i, -9000000000LL);
  EXPECT_TRUE(back.params[2].isNull);
  EXPECT_EQ(back.params[3].typeCode, 99);
  EXPECT_EQ(back.params[3].type, rpc::DataType::Unknown);
}

// Builds n opening brackets and then n closing ones: 2 gives "[[]]". The text is 2n characters
// long for a depth of n.
std::string nestedArrays(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }

TEST(RpcMessages, ValuesNestedDeeperThanTheLimitAreBadReplies) {
  const std::string texto =
      "JSON com mais de " + std::to_string(json::kProfundidadeMaxima) + " níveis de aninhamento.";
  // The envelope takes three levels (message, "params", the value).
  const std::size_t cabe = json::kProfundidadeMaxima - 3;
  auto reply = [](const std::string& v) {
    return R"({"seq":1,"ok":true,"params":[{"t":23,"v":)" + v + "}]}";
  };
  rpc::Reply ok = rpc::decodeReply(reply(nestedArrays(cabe)));
  ASSERT_EQ(ok.params.size(), 1u);
  // A value of type code 23 comes back as its JSON text in s, not as a parsed tree.
  EXPECT_EQ(ok.params[0].s, nestedArrays(cabe));
  for (const std::string& v : {nestedArrays(cabe + 1), nestedArrays(100000)}) {
    // Requests and replies share the limit, and a request nested too deep also ends in kBadReply.
    for (bool pedido : {false, true}) {
      try {
        if (pedido)
          rpc::decodeRequest(R"({"op":"call","seq":1,"params":[{"t":23,"v":)" + v + "}]}");
        else
          rpc::decodeReply(reply(v));
        ADD_FAILURE() << "accepted depth " << v.size() / 2;
      } catch (const rpc::Error& e) {
        EXPECT_EQ(e.code(), rpc::kBadReply);
        EXPECT_NE(std::string(e.what()).find(texto), std::string::npos) << e.what();
      }
    }
  }
}

TEST(RpcFrames, AWholeFrameEndsInABufferOfItsOwnSize) {
  // The odd 17 bytes keep the size off any multiple of the 64 KiB chunks, so the last feed is a
  // short one.
  const std::string payload(3 * 1024 * 1024 + 17, 'x');
  const std::string frame = rpc::encodeFrame(payload);
  rpc::FrameDecoder d;
  std::size_t maior = 0;
  for (std::size_t i = 0; i < frame.size(); i += 65536) {
    d.feed(frame.data() + i, std::min<std::size_t>(65536, frame.size() - i));
    // Capacity is sampled after each feed, because a buffer that overshot halfway could look right
    // at the end.
    maior = std::max(maior, d.capacity());
  }
  EXPECT_LE(maior, frame.size());  // grown up to the frame, never doubled past it
  std::string p;
  ASSERT_TRUE(d.next(p));
  EXPECT_EQ(p, payload);
  EXPECT_LE(p.capacity(), frame.size());  // no doubling past the frame, no second copy
  EXPECT_FALSE(d.midFrame());
}

// JSON has no notation for NaN or the infinities, so encoding has to fail before anything is
// written.
TEST(RpcMessages, NonFiniteDoublesAreNotSent) {
  const double ruins[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
  for (double d : ruins) {
    for (rpc::DataType t :
         {rpc::DataType::Double, rpc::DataType::DateTime, rpc::DataType::Single}) {
      rpc::Request q;
      q.op = "call";
      q.params.push_back(rpc::Value::ofDouble(t, d));
      try {
        rpc::encodeRequest(q);
        ADD_FAILURE() << d << " sent";
      } catch (const rpc::Error& e) {
        EXPECT_EQ(e.code(), rpc::kInvalidArgument);
        // Being a call error matters to the caller: the stream is still usable and the manager
        // does not reconnect for it.
        EXPECT_TRUE(rpc::isCallError(e.code()));
      }
    }
  }
  // A finite value far outside the Single range must come back exactly equal, so the text form has
  // to carry enough digits.
  rpc::Request q;
  q.params.push_back(rpc::Value::ofDouble(rpc::DataType::Double, -1.5e300));
  EXPECT_EQ(rpc::decodeRequest(rpc::encodeRequest(q)).params[0].d, -1.5e300);
}

// Known answers, computed apart from this code (Python's hmac over the key's 32
// decoded bytes, the figures docs/remote-methods.md shows), so that a simulator built
// on the same routine cannot hide a divergence from what a server author writes.
TEST(RpcCredentials, KnownAnswers) {
  const struct {
    const char* key;
    const char* date;
    const char* user;
    const char* password;
  } casos[] = {
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "20270104", "292154",
       "80806351"},
      // Upper- and lower-case digits alike; a password with a leading zero keeps it.
      {"FEDCBA9876543210fedcba9876543210FEDCBA9876543210fedcba9876543210", "19991231", "474463",
       "08012299"},
  };
  for (const auto& c : casos) {
    const rpc::DayCredentials d = rpc::deriveCredentials(c.key, c.date);
    EXPECT_EQ(d.user, c.user) << c.key;
    EXPECT_EQ(d.password, c.password) << c.key;
  }
}

TEST(RpcCredentials, DerivedFromKeyAndDate) {
  const std::string key(64, 'a');
  rpc::DayCredentials a = rpc::deriveCredentials(key, "20240305");
  EXPECT_EQ(a.user.size(), 6u);
  EXPECT_EQ(a.password.size(), 8u);
  EXPECT_EQ(a.user.find_first_not_of("0123456789"), std::string::npos);
  rpc::DayCredentials b = rpc::deriveCredentials(key, "20240306");
  // User and password are compared as a pair, since one of them could coincide on two days by
  // chance.
  EXPECT_NE(a.user + a.password, b.user + b.password);
  EXPECT_TRUE(rpc::deriveCredentials("", "20240305").user.empty());
  // The length is right, but 'g' is not a hexadecimal digit: an unusable key gives empty
  // credentials instead of an exception, just as the empty key does.
  EXPECT_TRUE(rpc::deriveCredentials(std::string(64, 'g'), "20240305").user.empty());
  // The server accepts today and the neighbouring days, nothing else.
  for (int off : {-1, 0, 1}) {
    rpc::DayCredentials c = rpc::deriveCredentials(key, rpc::localDateText(off));
    EXPECT_TRUE(rpc::checkCredentials(key, c.user, c.password)) << off;
  }
  rpc::DayCredentials old = rpc::deriveCredentials(key, rpc::localDateText(-3));
  EXPECT_FALSE(rpc::checkCredentials(key, old.user, old.password));
  // An empty key derives an empty user and password, so a plain comparison would match here; the
  // check must refuse it all the same.
  EXPECT_FALSE(rpc::checkCredentials("", "", ""));
  EXPECT_FALSE(rpc::checkCredentials(std::string(64, 'b'), old.user, old.password));
}

}  // namespace
