/*
 * Checks the JSON helpers largely by comparing exact text: error objects, typed reads and writes,
 * dates, the bounded parse, the ASCII dump and the TqlJSONObj wrapper. The read tests build a
 * small document with the local parse, which calls the value type's own parser, and hand it to the
 * helpers, usually with a default unlike the right answer so that a wrong fallback shows. The
 * parse tests go through json::parse and its kin, where limits on nesting and on the number of
 * values apply.
 */
#include <gtest/gtest.h>

#include <random>

#include "util/qon.lib.JSON.h"

namespace {

TJSONValue parse(const char* text) { return TJSONValue::parse(text); }

TEST(ErroJson, HasItsFixedShapeInOrder) {
  TqClassError e;
  // The arguments do not follow the output order: the first goes to msg_erro, the second to
  // msg_tecnica, the third to msg, then come operacao, id 12, id_tipo 3 and tipo 7.
  e.setErroCompleto("falha", "tec", "msg", "op", 12, 3, 7);
  EXPECT_EQ(
      json::dumpCompact(erroToJson(e)),
      R"({"sucesso":false,"msg":"msg","msg_tecnica":"tec","msg_erro":"falha","operacao":"op","id":12,)"
      R"("id_tipo":3,"tipo":7})");
  // No tipo is passed here and the object still carries 100 for it. Empty texts are written as
  // empty pairs, not left out.
  EXPECT_EQ(
      json::dumpCompact(createErroJson("x", "", "", 0, 0, "")),
      R"({"sucesso":false,"msg":"","msg_tecnica":"","msg_erro":"x","operacao":"","id":0,"id_tipo":0,"tipo":100})");
}

TEST(ErroJson, ReadsBackWithDefaultsForMissingPairs) {
  TqClassError e;
  e.setErroCompleto("falha", "tec", "msg", "op", 12, 3, 7);
  TqClassError lido;
  jsonToErro(lido, erroToJson(e));
  EXPECT_EQ(lido.getErro(), "falha");
  EXPECT_EQ(lido.getMsgTecnica(), "tec");
  EXPECT_EQ(lido.getMsg(), "msg");
  EXPECT_EQ(lido.getOperacao(), "op");
  EXPECT_EQ(lido.getIdErro(), 12);
  EXPECT_EQ(lido.getTipoErro(), 3);
  EXPECT_EQ(lido.getTipo(), 7);

  // An absent tipo reads as 0, not as the 100 that createErroJson writes.
  TqClassError vazio;
  jsonToErro(vazio, parse(R"({"msg":"só"})"));
  EXPECT_EQ(vazio.getMsg(), "só");
  EXPECT_EQ(vazio.getErro(), "");
  EXPECT_EQ(vazio.getTipo(), 0);
}

TEST(JsonReads, TypedReadsWithDefaults) {
  TJSONValue o =
      parse(R"({"i":7,"s7":"7","x":"x","f":7.9,"t":true,"T":"TRUE","F":"False","z":0,"dois":2,)"
            R"("um":"1","n":null,"o":{"a":1},"big":"99999999999"})");
  EXPECT_EQ(json::toInt(o, "i", -1), 7);
  EXPECT_EQ(json::toInt(o, "s7", -1), 7);
  EXPECT_EQ(json::toInt(o, "x", -1), -1);
  // A fraction is cut, not rounded, so 7.9 gives 7. The boolean on the next line is not taken as 1
  // but gives the default.
  EXPECT_EQ(json::toInt(o, "f", -1), 7);
  EXPECT_EQ(json::toInt(o, "t", -1), -1);
  EXPECT_EQ(json::toInt(o, "falta", -1), -1);
  // 99999999999 is above the 32-bit maximum of 2147483647, so toInt gives the default instead of
  // the low bits; toInt64 has room for the same text.
  EXPECT_EQ(json::toInt(o, "big", -1), -1);
  EXPECT_EQ(json::toInt64(o, "big", -1), 99999999999LL);
  EXPECT_EQ(json::toInt(o, "I", -1), -1);  // names are case-sensitive

  // Where the value decides, def is the opposite of the expected result, so falling back to it
  // would fail. The text x is neither true nor false and must return whichever default was passed.
  // The number 2 counts as true: not being zero is enough.
  struct {
    const char* nome;
    bool def, esperado;
  } bols[] = {{"t", false, true},    {"T", false, true},    {"F", true, false}, {"z", true, false},
              {"dois", false, true}, {"um", false, true},   {"x", true, true},  {"x", false, false},
              {"n", true, true},     {"falta", true, true}, {"o", false, false}};
  for (const auto& b : bols) EXPECT_EQ(json::toBol(o, b.nome, b.def), b.esperado) << b.nome;

  EXPECT_EQ(json::toStr(o, "s7"), "7");
  EXPECT_EQ(json::toStr(o, "i"), "7");
  EXPECT_EQ(json::toStr(o, "o"), R"({"a":1})");
  EXPECT_EQ(json::toStr(o, "falta", "def"), "def");
  // With the last argument true the text is wrapped in single quotes and an inner quote is
  // doubled.
  EXPECT_EQ(json::toStr(parse(R"({"q":"d'Ávila"})"), "q", "", true), "'d''Ávila'");
  EXPECT_FALSE(json::toSucesso(o));
  EXPECT_TRUE(json::toSucesso(parse(R"({"sucesso":"true"})")));
}

TEST(JsonReads, ObjectsAndArrays) {
  TJSONValue o = parse(R"({"s":"a","o":{"k":1},"a":[1,{"b":2},"c"],"n":null})");
  ASSERT_NE(json::toObj(o, "o"), nullptr);
  EXPECT_EQ(json::toObj(o, "s"), nullptr);

  // toAry wraps a lone text or a null in an array of one element, but an object or an absent name
  // gives an empty result, so test it before dereferencing.
  auto s = json::toAry(o, "s");
  ASSERT_TRUE(s);
  EXPECT_EQ(json::dumpCompact(*s), R"(["a"])");
  EXPECT_FALSE(json::toAry(o, "o"));
  EXPECT_FALSE(json::toAry(o, "falta"));
  EXPECT_EQ(json::dumpCompact(*json::toAry(o, "n")), "[null]");
  auto a = json::toAry(o, "a");
  ASSERT_TRUE(a);
  EXPECT_EQ(json::toAryObj(*a, 0), nullptr);
  ASSERT_NE(json::toAryObj(*a, 1), nullptr);
  EXPECT_EQ(json::toAryObj(*a, 3), nullptr);
  EXPECT_EQ(json::toAryStr(*a, 2), "c");
  EXPECT_EQ(json::toAryStr(*a, 0), "1");
  EXPECT_EQ(json::toAryStr(*a, 9, "d", true), "'d'");
}

TEST(JsonWrites, SettersOnlyReplaceExistingPairs) {
  TJSONValue o = parse(R"({"a":"x","b":1})");
  EXPECT_FALSE(json::setStr(o, "c", "y"));
  EXPECT_EQ(json::dumpCompact(o), R"({"a":"x","b":1})");
  EXPECT_TRUE(json::setStr(o, "a", "y"));
  EXPECT_TRUE(json::setInt64(o, "b", 5000000000LL));
  // A setter may change the kind of a value: a goes from text to boolean and keeps its place ahead
  // of b.
  EXPECT_TRUE(json::setBol(o, "a", true));
  EXPECT_EQ(json::dumpCompact(o), R"({"a":true,"b":5000000000})");
  EXPECT_TRUE(json::remove(o, "a"));
  EXPECT_FALSE(json::tryRemove(o, "a"));
  EXPECT_EQ(json::dumpCompact(o), R"({"b":5000000000})");
}

TEST(JsonWrites, TypedPairsWithTrimmedNamesInOrder) {
  // 45356.5 is 45356 days after 30/12/1899, which is 05/03/2024, plus half a day, which is noon.
  // The third argument picks whether the date, the time or both are written.
  TaryQon_JSON_Par pars{
      Tqon_JSON_Par(" s ", "texto"),
      Tqon_JSON_Par("\tb", true),
      Tqon_JSON_Par("i ", std::int32_t(-3)),
      Tqon_JSON_Par(" i64", std::int64_t(5000000000LL)),
      Tqon_JSON_Par(" d ", 1.5),
      Tqon_JSON_Par(" dt ", 45356.5, tdssJDate),
      Tqon_JSON_Par(" tm ", 45356.5, tdssJTime),
      Tqon_JSON_Par(" dh ", 45356.5, tdssJDateTime),
      Tqon_JSON_Par::createNull(" nul "),
  };
  std::string esperado =
      R"({"s":"texto","b":true,"i":-3,"i64":5000000000,"d":1.5,"dt":"05/03/2024","tm":"12:00:00",)"
      R"("dh":"05/03/2024 12:00:00","nul":null})";
  EXPECT_EQ(json::dumpCompact(json::objCreatePar(pars)), esperado);

  TJSONValue o = TJSONValue::object();
  json::objAddPar(o, "  nome  ", TJSONValue::array({1}));
  json::objAddPar(o, "nome", "segundo");  // the first pair of a name stays
  EXPECT_EQ(json::dumpCompact(o), R"({"nome":[1]})");

  TJSONValue ary = TJSONValue::array();
  json::aryAddObjPar(ary, {json::parSucesso(true)});
  EXPECT_EQ(json::dumpCompact(ary), R"([{"sucesso":true}])");
}

TEST(JsonWrites, ObjSucesso) {
  // On success the error texts are dropped even when given; on failure the empty ones are left
  // out, down to the flag alone.
  EXPECT_EQ(json::dumpCompact(json::objSucesso(true, "erro", "")), R"({"sucesso":true})");
  EXPECT_EQ(json::dumpCompact(json::objSucesso(false, "e", "m")),
            R"({"sucesso":false,"erro":"e","msg":"m"})");
  EXPECT_EQ(json::dumpCompact(json::objSucesso(false, "", "")), R"({"sucesso":false})");
}

TEST(JsonDates, TextFormsRoundTrip) {
  TDateTime d = 0;
  ASSERT_TRUE(parseDateTime("05/03/2024 12:00:00", d));
  EXPECT_DOUBLE_EQ(d, 45356.5);
  ASSERT_TRUE(parseDateTime("30/12/1899", d));
  EXPECT_DOUBLE_EQ(d, 0);
  // 31 February is refused, not carried over into March, and the year-first form is not accepted
  // either.
  EXPECT_FALSE(parseDateTime("31/02/2024", d));
  EXPECT_FALSE(parseDateTime("2024-03-05", d));
  EXPECT_EQ(formatDateTime(45356.75, tdssJDateTime), "05/03/2024 18:00:00");
}

TEST(JsonParse, LenientParseAndKinds) {
  EXPECT_EQ(json::preparaStr(R"(c:\dados)"), R"(c:\\dados)");
  // A text that already holds a doubled backslash or an escaped slash is taken as escaped and
  // comes back unchanged, even with a lone backslash elsewhere in it.
  EXPECT_EQ(json::preparaStr(R"(c:\\dados\x)"), R"(c:\\dados\x)");
  EXPECT_EQ(json::preparaStr(R"(a\/b\c)"), R"(a\/b\c)");

  auto o = json::tryStrToJsonObj(
      R"({"p":"c:\dados"})");  // \d is not an escape: read with doubled backslashes
  ASSERT_TRUE(o);
  EXPECT_EQ(json::toStr(*o, "p"), R"(c:\dados)");

  EXPECT_FALSE(json::tryStrToJsonObj("[1,2]"));
  TJSONValue alvo = parse(R"({"fica":1})");
  EXPECT_FALSE(json::tryStrToJsonObj("[1,2]", alvo));
  EXPECT_EQ(json::dumpCompact(alvo), R"({"fica":1})");
  EXPECT_TRUE(json::tryStrToJsonAry("[1,2]", alvo));
  EXPECT_EQ(alvo.size(), 2u);
  EXPECT_FALSE(json::tryStrToJson("{nao json"));
  EXPECT_FALSE(json::tryStrToJson("\"\xff\""));  // invalid UTF-8 is not JSON
  ASSERT_TRUE(json::tryStrToJson("42"));

  // strToJson throws both for unreadable text and for a value of another kind than the object or
  // array asked for. Asking for tdssJStr gives an empty result without throwing.
  EXPECT_THROW(json::strToJson("[1]", tdssJObj), std::runtime_error);
  EXPECT_THROW(json::strToJson("{}", tdssJAry), std::runtime_error);
  EXPECT_THROW(json::strToJson("nada", tdssJValue), std::runtime_error);
  EXPECT_FALSE(json::strToJson("{}", tdssJStr));
  EXPECT_TRUE(json::strToJson("{}", tdssJObj));
}

TEST(JsonParse, MemberOrderIsKept) {
  auto o = json::tryStrToJsonObj(R"({"z":1,"a":2,"m":3})");
  ASSERT_TRUE(o);
  EXPECT_EQ(json::toString(*o), R"({"z":1,"a":2,"m":3})");
  // Backslashes survive the text form (a UNC path comes back whole).
  TJSONValue p = TJSONValue::object({{"dir", R"(\\servidor\vorkel\)"}, {"url", "a/b"}});
  // The last backslash of dir stands right before the closing quote; written without its own
  // escape it would swallow that quote and the object could not be read.
  auto lido = json::tryStrToJsonObj(json::toString(p));
  ASSERT_TRUE(lido);
  EXPECT_EQ(*lido, p);
}

// Wraps dentro in n arrays: aninhado(2, "{}") gives [[{}]], which is three levels deep because the
// object counts as one.
std::string aninhado(int n, const std::string& dentro = "") {
  return std::string(static_cast<size_t>(n), '[') + dentro +
         std::string(static_cast<size_t>(n), ']');
}

TEST(JsonParse, NestingDeeperThanTheLimitIsRefusedWithItsText) {
  const int lim = json::kProfundidadeMaxima;
  // Objects and arrays draw on the same limit: lim - 1 arrays around an object pass, while lim
  // arrays around an empty object, or inside one, are a level too many.
  struct {
    std::string texto;
    bool aceito;
  } casos[] = {
      {aninhado(lim), true},
      {aninhado(lim - 1, R"({"a":1})"), true},
      {aninhado(lim + 1), false},
      {aninhado(lim, "{}"), false},
      {"{\"a\":" + aninhado(lim) + "}", false},
      {aninhado(100000), false},          // would overflow the stack of every recursive walk
      {std::string(500000, '['), false},  // never closed
      {"[\"" + std::string(100000, '[') + "\"]", true},  // brackets inside a text do not nest
  };
  for (const auto& c : casos) {
    // Starting from 5, a target that parse left alone can be told from one it wrote or cleared.
    TJSONValue v = 5;
    std::string erro;
    EXPECT_EQ(json::parse(c.texto, v, &erro), c.aceito) << c.texto.substr(0, 40);
    if (c.aceito) {
      EXPECT_TRUE(erro.empty());
      EXPECT_EQ(json::parseOuDescarte(c.texto), v);
    } else {
      EXPECT_EQ(v, 5);  // left as it was
      EXPECT_FALSE(erro.empty());
      EXPECT_TRUE(json::parseOuDescarte(c.texto).is_discarded());
      EXPECT_FALSE(json::tryStrToJson(c.texto));
    }
  }
  std::string erro;
  TJSONValue v;
  EXPECT_FALSE(json::parse(aninhado(100000), v, &erro));
  EXPECT_EQ(erro, "JSON com mais de " + std::to_string(lim) + " níveis de aninhamento.");
  EXPECT_FALSE(json::parse("{nao", v, &erro));
  EXPECT_EQ(erro.rfind("JSON inválido: ", 0), 0u) << erro;
  EXPECT_THROW(json::strToJson(aninhado(lim + 1), tdssJValue), std::runtime_error);
  // A value inside a text read as a number goes through the same parse.
  EXPECT_EQ(
      json::toDbl(parse(R"({"d":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})"), "d", -1), -1);
}

// One node per value, however short its text: past the count limit nothing more is
// built (an array of zeros costs about eight times its text).
TEST(JsonParse, MoreValuesThanTheLimitAreRefused) {
  // Builds an array of n zeros: n = 3 gives [0,0,0], which is 2 * 3 + 1 = 7 characters and fits
  // the 2n + 2 reserved up front.
  auto zeros = [](std::int64_t n) {
    std::string t = "[";
    t.reserve(static_cast<size_t>(2 * n + 2));
    for (std::int64_t i = 0; i < n; ++i) t += i ? ",0" : "0";
    return t + "]";
  };
  TJSONValue v;
  std::string erro;
  ASSERT_TRUE(json::parse(zeros(json::kValoresMaximos - 1), v, &erro))
      << erro;  // the array is a value too
  EXPECT_EQ(v.size(), static_cast<size_t>(json::kValoresMaximos - 1));
  EXPECT_FALSE(json::parse(zeros(json::kValoresMaximos), v, &erro));
  EXPECT_EQ(erro, "JSON com mais de " + std::to_string(json::kValoresMaximos) + " valores.");
  // Dropped members count as well.
  std::string dup = "{\"a\":0";
  // The object would end up with the single member a, yet it is refused: the limit counts values
  // read, not values kept.
  for (std::int64_t i = 0; i < json::kValoresMaximos; ++i) dup += ",\"a\":0";
  EXPECT_FALSE(json::parse(dup + "}", v, &erro));
}

TEST(JsonParse, TheFirstOfEqualMemberNamesWins) {
  // A repeated member must be skipped with its whole subtree, however nested, and reading must
  // then go on, so that c in the third case still arrives. Names are compared within one object:
  // the two k objects of the last array do not affect each other.
  struct {
    const char* texto;
    const char* lido;
  } casos[] = {
      {R"({"a":1,"b":2,"a":3})", R"({"a":1,"b":2})"},
      {R"({"a":{"x":1},"a":{"x":2,"y":[{"a":9}]}})", R"({"a":{"x":1}})"},
      {R"({"a":[1],"a":[[[{"a":1,"a":2}]]],"c":{"d":1,"d":[2]}})", R"({"a":[1],"c":{"d":1}})"},
      {R"([{"k":"1","k":"2"},{"k":"3"}])", R"([{"k":"1"},{"k":"3"}])"},
  };
  for (const auto& c : casos) {
    TJSONValue v;
    ASSERT_TRUE(json::parse(c.texto, v)) << c.texto;
    EXPECT_EQ(json::dumpCompact(v), c.lido) << c.texto;
  }
  // A large object: the names are indexed once it grows, with the same rule.
  std::string texto = "{";
  for (int i = 0; i < 50000; ++i)
    texto += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // Repeats an early name and the last one added, so a later value winning at either end of the
  // object shows as -1.
  texto += R"("k7":-1,"k49999":-1})";
  TJSONValue v;
  ASSERT_TRUE(json::parse(texto, v));
  EXPECT_EQ(v.size(), 50000u);
  EXPECT_EQ(json::toInt(v, "k7"), 7);
  EXPECT_EQ(json::toInt(v, "k49999"), 49999);
  EXPECT_EQ(v.begin().key(), "k0");
}

TEST(JsonReads, NumbersOutOfTheTargetRangeGiveTheDefault) {
  // Wrapping would turn 4294967301, which is 2^32 + 5, into 5; the default -7 shows that the range
  // is checked instead. g loses its fraction and then just fits 32 bits. i holds the number of a
  // as text and follows the same rule.
  TJSONValue o =
      parse(R"({"a":4294967301,"b":-2147483649,"c":1e300,"d":-1e300,"e":18446744073709551615,)"
            R"("f":9223372036854775807,"g":2147483647.9,"h":-9.3e18,"i":"4294967301"})");
  struct {
    const char* nome;
    std::int32_t i32;
    std::int64_t i64;
  } casos[] = {
      {"a", -7, 4294967301LL},
      {"b", -7, -2147483649LL},
      {"c", -7, -7},
      {"d", -7, -7},
      {"e", -7, -7},
      {"f", -7, INT64_MAX},
      {"g", 2147483647, 2147483647},
      {"h", -7, -7},
      {"i", -7, 4294967301LL},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(json::toInt(o, c.nome, -7), c.i32) << c.nome;
    EXPECT_EQ(json::toInt64(o, c.nome, -7), c.i64) << c.nome;
  }
}

TEST(JsonAscii, EscapesEverythingOutsidePrintableAscii) {
  // A character above U+FFFF becomes a pair: U+1F600 less 10000 hex is F600, whose upper ten bits
  // give d83d and lower ten de00. A valid sequence cut short, such as E2 82, yields one fffd, but
  // bytes that form no valid start yield one apiece, so C0 80 gives two and ED A0 80 three. Byte
  // 7F goes out as it is.
  struct {
    std::string in, out;
  } casos[] = {
      {"ação", R"("a\u00e7\u00e3o")"},
      {"linha\nnova\ttab\r\b\f", R"("linha\u000anova\u0009tab\u000d\u0008\u000c")"},
      {std::string("\x7f", 1), "\"\x7f\""},
      {std::string("\x00", 1), R"("\u0000")"},
      {"\xc2\x80", R"("\u0080")"},
      {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},
      {"aspas\" barra\\ /", R"("aspas\" barra\\ /")"},
      {"\xff", R"("\ufffd")"},
      {"a\xe2\x82", R"("a\ufffd")"},
      {"\xc0\x80", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xef\xbf\xbd", R"("\ufffd")"},
  };
  for (const auto& c : casos) EXPECT_EQ(json::dumpAscii(TJSONValue(c.in)), c.out) << c.in;
}

TEST(JsonAscii, WholeDocumentsAreCompactAndReadBack) {
  TJSONValue o = TJSONValue::object();
  o["usuário"] =
      TJSONValue::array({TJSONValue::object({{"nm", "José"}, {"id", 3}}), 1.25, true, nullptr});
  o["z"] = "\xf0\x9f\x98\x80";
  std::string t = json::dumpAscii(o);
  EXPECT_EQ(t, R"({"usu\u00e1rio":[{"nm":"Jos\u00e9","id":3},1.25,true,null],"z":"\ud83d\ude00"})");
  // The loop variable has to be unsigned: in a signed char a byte above 127 would be negative and
  // pass the comparison.
  for (unsigned char c : t) EXPECT_LT(c, 128);
  EXPECT_EQ(TJSONValue::parse(t), o);
}

TEST(JsonAscii, AnyBytesGiveAsciiJsonThatReadsBack) {
  // A fixed seed and plain remainders of the generator's output give the same texts on each run,
  // so a failure can be repeated.
  std::mt19937 rng(20261219);
  const unsigned char interessantes[] = {0x00, 0x0a, 0x1f, 0x22, 0x5c, 0x7f, 0x80, 0xbf, 0xc0, 0xc2,
                                         0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff, 'a',  '/'};
  for (int n = 0; n < 2000; ++n) {
    std::string s;
    int len = static_cast<int>(rng() % 12);
    for (int i = 0; i < len; ++i)
      s += static_cast<char>(rng() % 2 ? interessantes[rng() % sizeof interessantes] : rng() % 256);
    // The same bytes serve as name and value, so comparing the two after the read shows whether
    // both were repaired alike.
    std::string t = json::dumpAscii(TJSONValue::object({{s, s}}));
    for (unsigned char c : t) ASSERT_TRUE(c >= 32 && c < 128) << t;
    TJSONValue lido;
    ASSERT_NO_THROW(lido = TJSONValue::parse(t)) << t;
    // Valid text comes back unchanged; invalid text comes back as its replaced form.
    EXPECT_EQ(lido.begin().key(), lido.begin().value().get<std::string>());
    EXPECT_EQ(json::dumpCompact(lido), json::dumpCompact(TJSONValue::object({{s, s}}))) << t;
  }
}

TEST(JsonAscii, CompactDumpNeverThrowsOnBadUtf8) {
  TJSONValue o = TJSONValue::object({{"k", "a\xff"}});
  EXPECT_EQ(json::dumpCompact(o), "{\"k\":\"a\xef\xbf\xbd\"}");
}

TEST(TqlJSONObj, ProcessesSuccessAndTheErrorItCarries) {
  // An operation without a dot gets the wrapper's name in front, so lista becomes TqlJSONObj.lista
  // while a.b stays. erro may be an object, whose fields are taken, or a plain text; without it
  // the top-level pairs are read. A missing sucesso means failure. With processar false the reply
  // is not evaluated, and sucesso() is false even for a successful one.
  struct Caso {
    const char* texto;
    bool processar;
    bool sucesso;
    const char *msg, *erro, *operacao;
  } casos[] = {
      {R"({"sucesso":true,"msg":"ignorada"})", true, true, "", "", ""},
      {R"({"sucesso":false,"erro":{"msg":"m","msg_erro":"e","operacao":"lista"}})", true, false,
       "m", "e", "TqlJSONObj.lista"},
      {R"({"sucesso":false,"msg":"topo","operacao":"a.b"})", true, false, "topo", "", "a.b"},
      {R"({"msg":"sem flag"})", true, false, "sem flag", "", ""},
      {R"({"sucesso":false,"erro":"texto simples"})", true, false, "", "texto simples", ""},
      {R"({"sucesso":true})", false, false, "", "", ""},
  };
  for (const auto& c : casos) {
    TqlJSONObj w(nullptr, std::string(c.texto), c.processar);
    EXPECT_EQ(w.sucesso(), c.sucesso) << c.texto;
    EXPECT_EQ(w.erro().getMsg(), c.msg) << c.texto;
    EXPECT_EQ(w.erro().getErro(), c.erro) << c.texto;
    EXPECT_EQ(w.erro().getOperacao(), c.operacao) << c.texto;
  }
}

TEST(TqlJSONObj, KeepsItsOwnCopies) {
  TJSONValue reply = parse(R"({"sucesso":true,"n":"5","lista":[1,2]})");
  TqlJSONObj w(nullptr, reply, true);
  reply["n"] = 9;  // the wrapper holds a copy
  EXPECT_EQ(w.getInt("n"), 5);
  EXPECT_TRUE(w.existsJSON("lista"));
  EXPECT_EQ(w.getAry("lista")->size(), 2u);
  w.setSucesso(false);
  EXPECT_EQ(json::dumpCompact(w.toJson()), R"({"sucesso":false,"n":"5","lista":[1,2]})");
  w.addJsonObject(TJSONValue::object({{"k", 1}}), " extra ");
  EXPECT_EQ(json::toStr(w.getJsonValue(), "extra"), R"({"k":1})");

  TqlJSONObj a(nullptr, parse(R"([{"x":1},"7","y",3.5])"), true);
  EXPECT_FALSE(a.sucesso());
  EXPECT_NE(a.getAryObj(0), nullptr);
  EXPECT_EQ(a.getAryInt(1, -1), 7);
  EXPECT_EQ(a.getAryInt(2, -1), -1);
  EXPECT_DOUBLE_EQ(a.getAryDbl(3), 3.5);
  EXPECT_EQ(a.getAryStr(9, "d"), "d");
  EXPECT_EQ(a.getJsonObj(), nullptr);
  // An array has no member names, so the name passed is ignored and the number becomes the fifth
  // element.
  a.addJsonArray(TJSONValue(1), "ignorado");
  EXPECT_EQ(a.getJsonAry()->size(), 5u);

  TqlJSONObj v(nullptr, TJSONValue("texto"), true);
  EXPECT_EQ(v.toJson(), TJSONValue("texto"));
}

TEST(TqlJSONObj, TextThatIsNotAnObjectIsRefused) {
  TqlJSONObj w;
  EXPECT_FALSE(w.assign(std::string("[1,2]"), true));
  std::unique_ptr<TqlJSONObj> p;
  EXPECT_FALSE(TqlJSONObj::tryCreate(nullptr, std::string("[1]"), p, true));
  EXPECT_FALSE(p);
  EXPECT_TRUE(TqlJSONObj::tryCreate(nullptr, std::string(R"({"sucesso":true})"), p, true));
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->sucesso());

  // Takes the reply out of p, which is empty afterwards. The next two calls run with that empty p
  // and so build failure objects from the texts passed: a complete error, or msg alone in the
  // short form.
  TJSONValue copia = TqlJSONObj::tryGetJSONobj(p, "msg", true);
  EXPECT_FALSE(p);
  EXPECT_EQ(json::dumpCompact(copia), R"({"sucesso":true})");
  TJSONValue falha = TqlJSONObj::tryGetJSONobj(p, "lista", "m", "t", "e", false);
  EXPECT_EQ(
      json::dumpCompact(falha),
      R"({"sucesso":false,"erro":{"sucesso":false,"msg":"m","msg_tecnica":"t","msg_erro":"e",)"
      R"("operacao":"lista","id":0,"id_tipo":0,"tipo":100}})");
  EXPECT_EQ(json::dumpCompact(TqlJSONObj::tryGetJSONobj(p, "sem resposta", false)),
            R"({"sucesso":false,"msg":"sem resposta"})");
  EXPECT_TRUE(TqlJSONObj::objSucesso(true)->sucesso());
}

TEST(TqlJSONObj, OtherReads) {
  // AAH/ stands for the six-bit values 0, 0, 7 and 63, which regroup into the bytes 0, 1 and 255.
  // The expected text below is given its length because it starts with a zero byte.
  TqlJSONObj w(
      nullptr,
      parse(
          R"({"b64":"AAH/","bytes":[0,1,255],"ruim":[300],"c":"ção","dt":"05/03/2024 12:00:00"})"),
      false);
  std::string bytes;
  ASSERT_TRUE(w.getStream("b64", bytes));
  EXPECT_EQ(bytes, std::string("\x00\x01\xff", 3));
  ASSERT_TRUE(w.getStream("bytes", bytes));
  EXPECT_EQ(bytes, std::string("\x00\x01\xff", 3));
  // 300 does not fit in a byte, so the array is refused.
  EXPECT_FALSE(w.getStream("ruim", bytes));
  // The first character is taken whole, which for ç means two bytes of UTF-8.
  EXPECT_EQ(w.getChar("c"), "ç");
  EXPECT_EQ(w.getCharQuoted("falta", "x"), "'x'");
  EXPECT_DOUBLE_EQ(w.getDateTime("dt"), 45356.5);
}

}  // namespace
