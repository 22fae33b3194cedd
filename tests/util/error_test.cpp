/*
 * Checks how TqClassError stores the parts of an error, joins them into one technical text and
 * copies them to another object. The owner passed at construction supplies the class name put
 * before a plain operation name. It is a raw pointer to an object on the test's stack, so the
 * error does not own it and the owner must outlive its use. Each test builds its own objects and
 * shares no state.
 */
#include <gtest/gtest.h>

#include "util/qon.classe.Error.h"

namespace {

struct Dono : TqOwner {
  std::string className() const override { return "TdssC"; }
};

TEST(TqClassError, StartsWithKind100AndNothingElse) {
  TqClassError e;
  EXPECT_EQ(e.getTipo(), 100);
  EXPECT_EQ(e.getIdErro(), 0);
  EXPECT_EQ(e.getTipoErro(), 0);
  EXPECT_EQ(e.getMsgTecnicaCompleta(), "");
}

TEST(TqClassError, MsgTecnicaCompletaJoinsThePartsWithoutTrailingBreak) {
  struct Caso {
    const char *msg, *tec, *op, *erro, *esperado;
  } casos[] = {
      {"m", "", "", "", "m"},
      {"m", "", "", "e", "m\r\nErro: e"},
      {"m", "t", "", "", "m\r\n\r\nt"},
      {"", "t", "", "", "\r\nt"},
      {"", "", "op", "", "Operação: op"},
      {"m", "t", "op", "e", "m\r\n\r\nt\r\nOperação: op\r\nErro: e"},
      {"", "", "", "", ""},
  };
  // A technical message brings its own line break in front, so "m" and "t" end up with a blank
  // line between them, and "t" alone starts with a break. Empty parts add neither label nor break.
  for (const auto& c : casos) {
    TqClassError e;
    e.setMsg(c.msg);
    e.setMsgTecnica(c.tec);
    e.setOperacao(c.op);
    e.setErro(c.erro);
    EXPECT_EQ(e.getMsgTecnicaCompleta(), c.esperado)
        << c.msg << "|" << c.tec << "|" << c.op << "|" << c.erro;
  }
}

TEST(TqClassError, SetOperacaoPutsTheOwnersClassInFrontOfAPlainName) {
  Dono dono;
  TqClassError comDono(&dono);
  comDono.setOperacao("conecta");
  EXPECT_EQ(comDono.getOperacao(), "TdssC.conecta");
  // A name that already has a dot is taken as qualified and kept.
  comDono.setOperacao("TqIni.abre");
  EXPECT_EQ(comDono.getOperacao(), "TqIni.abre");
  comDono.setOperacao("");
  EXPECT_EQ(comDono.getOperacao(), "");

  TqClassError semDono;
  semDono.setOperacao("conecta");
  EXPECT_EQ(semDono.getOperacao(), "conecta");
}

TEST(TqClassError, LimpaKeepsKindAndOwner) {
  Dono dono;
  TqClassError e(&dono);
  e.setErroCompleto("erro", "tec", "msg", "op", 42, 3, 7);
  EXPECT_EQ(e.getTipoErro(), 3);
  EXPECT_EQ(e.getTipo(), 7);
  // Clearing resets the texts, the id and the error kind (3 to 0), but leaves kind 7 and the
  // owner.
  e.limpa();
  EXPECT_EQ(e.getErro(), "");
  EXPECT_EQ(e.getMsg(), "");
  EXPECT_EQ(e.getMsgTecnica(), "");
  EXPECT_EQ(e.getOperacao(), "");
  EXPECT_EQ(e.getIdErro(), 0);
  EXPECT_EQ(e.getTipoErro(), 0);
  EXPECT_EQ(e.getTipo(), 7);
  EXPECT_EQ(e.getOwner(), &dono);
}

TEST(TqClassError, CopyCreatesOrOverwritesTheDestination) {
  std::unique_ptr<TqClassError> destino;
  // A null source returns false and creates no destination.
  EXPECT_FALSE(TqClassError::copy(nullptr, destino));
  EXPECT_FALSE(destino);

  Dono dono;
  auto fonte = TqClassError::createAndSet(&dono, "erro", "tec", "msg", "lista", 5, 2, 9);
  EXPECT_EQ(fonte->getOperacao(), "TdssC.lista");
  ASSERT_TRUE(TqClassError::copy(fonte.get(), destino));
  ASSERT_TRUE(destino);
  EXPECT_EQ(destino->getOwner(), &dono);
  EXPECT_EQ(destino->getOperacao(), "TdssC.lista");  // already dotted: not prefixed twice
  EXPECT_EQ(destino->getIdErro(), 5);
  EXPECT_EQ(destino->getTipo(), 9);

  // The address is kept to prove that a filled destination is overwritten in place, so pointers to
  // it stay valid.
  TqClassError* antes = destino.get();
  auto outra = TqClassError::createAndSet(nullptr, "e2", "", "", "", 1, 1, 100);
  ASSERT_TRUE(TqClassError::copy(outra.get(), destino));
  EXPECT_EQ(destino.get(), antes);  // the same object, new values
  EXPECT_EQ(destino->getOwner(), nullptr);
  EXPECT_EQ(destino->getErro(), "e2");
  EXPECT_EQ(destino->getMsg(), "");
}

}  // namespace
