#pragma once
// JSON helpers over nlohmann's ordered_json (member order is kept: several files and
// request bodies depend on insertion order).
//
// Ownership in this C++ form: JSON values are plain values. Operations that give "a new
// object" return a TJSONValue; operations that give a value "owned by its parent"
// return a pointer into the parent (nullptr = nothing), valid while the parent is not
// changed; "nothing" for new values is an empty std::optional.
//
// Reading helpers never throw. strToJson throws (std::runtime_error) on text that is
// not JSON or not of the requested kind; every try form catches.
//
// This is the only header that includes nlohmann/json.hpp.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "util/qon.classe.Error.h"

using TJSONValue = nlohmann::ordered_json;
// Objects and arrays are TJSONValue holding an object or an array.
using TJSONObject = TJSONValue;
using TJSONArray = TJSONValue;

// Date and time as days since 1899-12-30, the fraction being the time of day.
using TDateTime = double;

// The kind of a typed pair.
enum Tqon_JSON {
  tdssJStr,
  tdssJBoolean,
  tdssJNumberInt,
  tdssJNumberInt64,
  tdssJNumberDbl,
  tdssJDate,
  tdssJTime,
  tdssJDateTime,
  tdssJObj,
  tdssJAry,
  tdssJValue,
  tdssJNull
};
// Tqon_JSON_Double: tdssJNumberDbl..tdssJDateTime; Tqon_JSON_Obj: tdssJObj..tdssJValue.
inline bool isQon_JSON_Double(Tqon_JSON k) { return k >= tdssJNumberDbl && k <= tdssJDateTime; }
inline bool isQon_JSON_Obj(Tqon_JSON k) { return k >= tdssJObj && k <= tdssJValue; }

// One typed name/value pair for building objects.
class Tqon_JSON_Par {
 public:
  Tqon_JSON_Par(const std::string& pstrNome, const std::string& pvalue);
  Tqon_JSON_Par(const std::string& pstrNome, const char* pvalue);
  Tqon_JSON_Par(const std::string& pstrNome, bool pvalue);
  Tqon_JSON_Par(const std::string& pstrNome, std::int32_t pvalue);
  Tqon_JSON_Par(const std::string& pstrNome, std::int64_t pvalue);
  Tqon_JSON_Par(const std::string& pstrNome, double pvalue);
  // A double with an explicit kind among tdssJNumberDbl..tdssJDateTime; for the three
  // date kinds the value is a TDateTime and the text is "dd/MM/yyyy", "hh:mm:ss" or
  // "dd/MM/yyyy hh:mm:ss".
  Tqon_JSON_Par(const std::string& pstrNome, double pvalue, Tqon_JSON ptipo);
  static Tqon_JSON_Par createNull(const std::string& pstrNome);

  std::string FValue_str;
  std::string FstrNome;
  bool FValue_Bol = false;
  std::int32_t FValue_Int = 0;
  std::int64_t FValue_Int64 = 0;
  double FValue_Dbl = 0;
  Tqon_JSON FTipo = tdssJNull;

 private:
  Tqon_JSON_Par() = default;
};
using TaryQon_JSON_Par = std::vector<Tqon_JSON_Par>;

// Text forms of a TDateTime ("dd/MM/yyyy", "hh:mm:ss", "dd/MM/yyyy hh:mm:ss") and back
// (either form, or a date followed by a time; false when the text is not one).
std::string formatDateTime(TDateTime pdt, Tqon_JSON ptipo);
bool parseDateTime(const std::string& pstr, TDateTime& pdt);

class json {
 public:
  // Reads (names compared exactly; pjson that is not an object gives the default).
  static std::string toStr(const TJSONValue& pjson, const std::string& pstrName,
                           const std::string& pdefault = "", bool pbolQuote = false);
  static std::int32_t toInt(const TJSONValue& pjson, const std::string& pstrName,
                            std::int32_t pdefault = 0);
  static std::int64_t toInt64(const TJSONValue& pjson, const std::string& pstrName,
                              std::int64_t pdefault = 0);
  static double toDbl(const TJSONValue& pjson, const std::string& pstrName, double pdefault = 0);
  static bool toBol(const TJSONValue& pjson, const std::string& pstrName, bool pdefault = false);
  static bool toSucesso(const TJSONValue& pjson);
  static bool exists(const TJSONValue& pjson, const std::string& pstrName);
  // The pair's value when it is an object (owned by the parent), else nullptr.
  static const TJSONValue* toObj(const TJSONValue& pjson, const std::string& pstrName);
  static TJSONValue* toObj(TJSONValue& pjson, const std::string& pstrName);
  // A copy of the pair's array; a scalar (string, number, true, false, null) becomes a
  // one-element array; nothing otherwise.
  static std::optional<TJSONValue> toAry(const TJSONValue& pjson, const std::string& pstrName);
  // Element pintPos (from 0) when in range and an object, else nullptr.
  static const TJSONValue* toAryObj(const TJSONValue& pjson, int pintPos);
  static std::string toAryStr(const TJSONValue& pjson, int pintPos,
                              const std::string& pdefault = "", bool pbolQuote = false);

  // Replace an existing pair's value (true); false and nothing added when missing.
  static bool setBol(TJSONValue& pjson, const std::string& pstrName, bool pvalue);
  static bool setStr(TJSONValue& pjson, const std::string& pstrName, const std::string& pvalue);
  static bool setInt(TJSONValue& pjson, const std::string& pstrName, std::int32_t pvalue);
  static bool setInt64(TJSONValue& pjson, const std::string& pstrName, std::int64_t pvalue);

  // Adds a pair named pstrName with blanks trimmed at both ends. A name that is already
  // there keeps its first value (reads take the first pair of a name).
  static void objAddPar(TJSONValue& pjson, const std::string& pstrName, TJSONValue pjv);
  // One pair per element in order; object, array and value kinds add nothing.
  // pbolDestroyComponentes is kept for the callers' sake: the pairs are values here.
  static void objAddPar(TJSONValue& pjson, const TaryQon_JSON_Par& pary,
                        bool pbolDestroyComponentes = true);
  static TJSONValue objCreatePar(const TaryQon_JSON_Par& pary, bool pbolDestroyComponentes = true);
  static void aryAddObjPar(TJSONValue& pjson, const TaryQon_JSON_Par& pary,
                           bool pbolDestroyComponentes = true);
  // {"sucesso":b} plus "erro" (when not successful and the text is not empty) plus "msg"
  // (when not empty).
  static TJSONValue objSucesso(bool pbolSucesso, const std::string& pstrErro = "",
                               const std::string& pstrMsg = "");
  static Tqon_JSON_Par parSucesso(bool pbolSucesso);

  // The deepest nesting of arrays and objects that a parse accepts (the outermost
  // array or object is level 1).
  static constexpr int kProfundidadeMaxima = 128;
  // The most values (numbers, texts, arrays, objects, ...) one parse accepts: with the
  // nesting limit it keeps the memory of any accepted text a small multiple of its
  // length (each value costs a node of its own, whatever its few bytes of text).
  static constexpr std::int64_t kValoresMaximos = 4000000;
  // The one parse of JSON text that comes from outside (files, server replies, frames,
  // datagrams): false with the error text when the text is not JSON or nests deeper
  // than kProfundidadeMaxima or holds more than kValoresMaximos values. The checks run
  // while the value is built, so nothing beyond the limits is ever allocated. Of members with equal
  // names in one object the first wins; the later ones are parsed and dropped. Never throws.
  static bool parse(const std::string& pstr, TJSONValue& pjv, std::string* pstrErro = nullptr);
  // The same for callers that test is_discarded(): the value, or a discarded value.
  static TJSONValue parseOuDescarte(const std::string& pstr);

  // Doubles every backslash unless the text already holds "\/" or "\\".
  static std::string preparaStr(const std::string& pstr);
  // pJsonReturn: tdssJObj (the text must be an object), tdssJAry (an array) or
  // tdssJValue (any value); other kinds give nothing. Throws std::runtime_error.
  static std::optional<TJSONValue> strToJson(const std::string& pstr, Tqon_JSON pJsonReturn,
                                             bool pbolPreparaStr = false);
  // strToJson, then once more with preparaStr; nothing when both fail. Never throws.
  static std::optional<TJSONValue> tryStrToJson(const std::string& pstr,
                                                Tqon_JSON pJsonReturn = tdssJValue);
  static std::optional<TJSONValue> tryStrToJsonObj(const std::string& pstr);
  static bool tryStrToJsonObj(const std::string& pstr, TJSONValue& pja);
  static bool tryStrToJsonAry(const std::string& pstr, TJSONValue& pja);

  // Compact serialised text (valid JSON; see docs/util-core.md).
  static std::string toString(const TJSONValue& pjson);
  // Compact (no white space) UTF-8 text; invalid UTF-8 in strings becomes U+FFFD.
  // Never throws.
  static std::string dumpCompact(const TJSONValue& pjson);
  // Compact, plain-ASCII text in the system's \u notation: every character below 32 or
  // above 127 as \u and four lower-case hex digits (surrogate pairs above U+FFFF), '"'
  // and '\' as \" and \\, 127 and '/' as they are, no short forms (\n is \u000a).
  // Invalid UTF-8 becomes \ufffd. Never throws.
  static std::string dumpAscii(const TJSONValue& pjson);

  // Removes the pair (true when it was there). tryRemove never throws.
  static bool remove(TJSONValue& pjson, const std::string& pstrName);
  static bool tryRemove(TJSONValue& pjson, const std::string& pstrName);
  static void freeObj(std::optional<TJSONValue>& pjo) { pjo.reset(); }
  static void freeArray(std::optional<TJSONValue>& pja) { pja.reset(); }
};

// The error's JSON form: {"sucesso":false,"msg","msg_tecnica","msg_erro","operacao",
// "id","id_tipo","tipo"} in this order.
TJSONValue erroToJson(const TqClassError& perro);
// Reads the texts (missing: empty) and numbers (missing: 0) into the error; the
// operation through setOperacao.
void jsonToErro(TqClassError& perro, const TJSONValue& pjson);
TJSONValue createErroJson(const std::string& pstrErro, const std::string& pstrMsgtecnica,
                          const std::string& pstrMsg, std::int16_t pTipoIdErro, std::int32_t pintId,
                          const std::string& pstrOperacao);

// One reply of a remote service: its success flag, the error it carries and its own
// copy of the reply. Not copyable (its error points back at it).
class TqlJSONObj : public TqOwner {
 public:
  explicit TqlJSONObj(const TqOwner* pOwner = nullptr);
  TqlJSONObj(const TqOwner* pOwner, const TJSONValue& pjson, bool pbolProcessar);
  TqlJSONObj(const TqOwner* pOwner, const std::string& pstrJSON, bool pbolProcessar);
  TqlJSONObj(const TqOwner* pOwner, const char* pstrJSON, bool pbolProcessar)
      : TqlJSONObj(pOwner, std::string(pstrJSON), pbolProcessar) {}
  TqlJSONObj(const TqlJSONObj&) = delete;
  TqlJSONObj& operator=(const TqlJSONObj&) = delete;
  ~TqlJSONObj() override = default;

  std::string className() const override { return "TqlJSONObj"; }

  // Always true. (A subclass that overrides it adds "using TqlJSONObj::assign;" to keep
  // the other forms visible.)
  virtual bool assign(const TJSONValue& pjson, bool pbolProcessar);
  // false when the text is not a JSON object.
  bool assign(const std::string& pstrJSON, bool pbolProcessar);
  bool assign(const char* pstrJSON, bool pbolProcessar) {
    return assign(std::string(pstrJSON), pbolProcessar);
  }
  bool assign(const TqlJSONObj& pqlJSONObj, bool pbolProcessar);

  bool sucesso() const { return FbolSucesso; }
  // Writes the flag and the object's "sucesso" pair when that pair exists.
  void setSucesso(bool pbol);
  TqClassError& erro() { return FErro; }
  const TqClassError& erro() const { return FErro; }
  const TqOwner* owner() const { return Fowner; }

  // Reads over the object copy (same rules as json::to*).
  std::string getStr(const std::string& pstrName, const std::string& pdefault = "",
                     bool pbolQuote = false) const;
  std::int32_t getInt(const std::string& pstrName, std::int32_t pdefault = 0) const;
  std::int64_t getInt64(const std::string& pstrName, std::int64_t pdefault = 0) const;
  double getDbl(const std::string& pstrName, double pdefault = 0) const;
  bool getBol(const std::string& pstrName, bool pdefault = false) const;
  // A number is taken as a TDateTime; a text as "dd/MM/yyyy[ hh:mm:ss]" or "hh:mm:ss".
  TDateTime getDateTime(const std::string& pstrName, TDateTime pdefault = 0) const;
  // The first character (UTF-8) of the text, pdefault when missing or empty.
  std::string getChar(const std::string& pstrName, const std::string& pdefault = "") const;
  std::string getCharQuoted(const std::string& pstrName, const std::string& pdefault = "") const;
  std::optional<TJSONValue> getAry(const std::string& pstrName) const;
  const TJSONValue* getObj(const std::string& pstrName) const;
  // Bytes of a stream pair: an array of byte numbers, or a base64 text. false when
  // missing or not one of these.
  bool getStream(const std::string& pstrName, std::string& pbytes) const;
  bool existsJSON(const std::string& pstrName) const;

  // Reads over the array copy.
  const TJSONValue* getAryObj(int pintPos) const;
  std::string getAryStr(int pintPos, const std::string& pdefault = "",
                        bool pbolQuote = false) const;
  std::int32_t getAryInt(int pintPos, std::int32_t pdefault = 0) const;
  std::int64_t getAryInt64(int pintPos, std::int64_t pdefault = 0) const;
  double getAryDbl(int pintPos, double pdefault = 0) const;

  // The held values (nullptr when none).
  const TJSONValue* getJsonObj() const { return FJsonObj ? &*FJsonObj : nullptr; }
  const TJSONValue* getJsonAry() const { return FJsonAry ? &*FJsonAry : nullptr; }
  // The reply as a value: the object copy, the array copy, or the value given.
  const TJSONValue& getJsonValue() const;
  // A copy of the object, or of the array, or the held value.
  virtual TJSONValue toJson() const;

  // A copy of pJson under pstrNome in the object copy, or appended to the array copy
  // when there is no object.
  void addJsonObject(const TJSONValue& pJson, const std::string& pstrNome);
  void addJsonArray(const TJSONValue& pJson, const std::string& pstrNome);

  static std::unique_ptr<TqlJSONObj> objSucesso(bool pbolSucesso);
  // Creates and assigns; when assign fails the variable is left empty. Returns whether
  // a wrapper was made.
  static bool tryCreate(const TqOwner* pOwner, const TJSONValue& pjson,
                        std::unique_ptr<TqlJSONObj>& pqlJSONObj, bool pbolProcessar);
  static bool tryCreate(const TqOwner* pOwner, const std::string& pstrJSON,
                        std::unique_ptr<TqlJSONObj>& pqlJSONObj, bool pbolProcessar);
  // A copy of the wrapper's object; without wrapper or object, {"sucesso":false,
  // "erro":createErroJson(erro, técnica, msg, 0, 0, operação)}. With pbolFree the
  // wrapper is freed and the variable cleared.
  static TJSONValue tryGetJSONobj(std::unique_ptr<TqlJSONObj>& pqlJSONObj,
                                  const std::string& pstrOperacao, const std::string& pstrMsg,
                                  const std::string& pstrMsgTecnica, const std::string& pstrMsgErro,
                                  bool pbolFree);
  // A copy of the wrapper's object, or {"sucesso":false,"msg":pstrMsg}.
  static TJSONValue tryGetJSONobj(std::unique_ptr<TqlJSONObj>& pqlJSONObj,
                                  const std::string& pstrMsg, bool pbolFree);

 protected:
  bool FbolSucesso = false;
  TqClassError FErro;
  const TqOwner* Fowner = nullptr;
  std::optional<TJSONValue> FJsonObj;
  std::optional<TJSONValue> FJsonAry;
  TJSONValue FJsonValue;  // the value given when it is neither object nor array
};
