// The control model without a display: the in-memory table, the grid's cells and
// events, controls and forms, the scripted dialogs and the main-thread messages.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/platform.h"
#include "support/test_support.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/grid.h"
#include "ui/memtable.h"

namespace {

// Exercises the control model with no display, through plain calls on tables, grids, controls,
// forms and dialogs. The table fixture defines fields and an index but leaves the table closed, so
// its tests open it themselves and select the index when they want sorted rows. The grid fixture
// puts a form and a grid on top of that same table, which makes a click on the grid visible as a
// cursor move in the table. The later tests build their own controls, and the ones that change the
// shared Application or the current dialogs put that state back.
class Table : public testsupport::SandboxTest {
 protected:
  // The index is only defined here, not selected, so rows keep insertion order until a test calls
  // setIndexName. The length 5 of "nm" is what the cut-text test counts on.
  void SetUp() override {
    SandboxTest::SetUp();
    t.addField("id", ui::FieldType::Integer);
    t.addField("nm", ui::FieldType::String, 5);
    t.addIndex("idxId", {"id"});
  }
  // Needs an open table, since append throws TableError on a closed one. After post the cursor
  // stays on the new row, wherever the index puts it.
  void add(int id, const std::string& nm) {
    t.append();
    t.fieldByName("id").setInteger(id);
    t.fieldByName("nm").setString(nm);
    t.post();
  }
  // Reads by zero-based position through valueAt, so the cursor stays put and a test can check
  // recNo afterwards. With a filter on, only the rows that pass are counted and returned.
  std::vector<std::int64_t> ids() {
    std::vector<std::int64_t> r;
    for (int i = 0; i < t.recordCount(); ++i) r.push_back(ui::valueInt(t.valueAt(i, "id")));
    return r;
  }
  ui::MemTable t{"t"};
};

TEST_F(Table, ActiveIndexOrdersRowsAndKeepsTheCursorOnThePostedRow) {
  t.open();
  add(12, "a");
  add(3, "b");
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{12, 3}));  // no index: insertion order
  t.setIndexName("idxId");
  add(7, "c");
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{3, 7, 12}));
  // Record numbers start at 1: in 3, 7, 12 the posted 7 is record 2, although valueAt would reach
  // it at position 1.
  EXPECT_EQ(t.recNo(), 2);  // the row just posted
  EXPECT_EQ(t.fieldByName("nm").asString(), "c");
  // Editing the key moves the row; the cursor follows it.
  t.edit();
  // Changing 7 to 20 turns 3, 7, 12 into 3, 12, 20, so the edited row goes from record 2 to record
  // 3.
  t.fieldByName("id").setInteger(20);
  t.post();
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{3, 12, 20}));
  EXPECT_EQ(t.recNo(), 3);
  // Cancel drops the change.
  t.first();
  // The first row is id 3, added with "b"; after cancel that text must be back.
  t.edit();
  t.fieldByName("nm").setString("zz");
  t.cancel();
  EXPECT_EQ(t.fieldByName("nm").asString(), "b");
}

TEST_F(Table, CursorWalksRecordNumbersAndEof) {
  t.setIndexName("idxId");
  t.open();
  // An open table with no rows has no current record, shown as 0.
  EXPECT_EQ(t.recNo(), 0);
  for (int id : {5, 1, 3}) add(id, "x");
  std::vector<int> seen;
  for (t.first(); !t.eof(); t.next()) seen.push_back(t.recNo());
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  // The rows are 1, 3, 5, so record 2 is id 3; removing it leaves 1 and 5.
  t.setRecNo(2);
  EXPECT_EQ(t.fieldByName("id").asInteger(), 3);
  t.remove();
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 5}));
  EXPECT_EQ(t.recordCount(), 2);
}

TEST_F(Table, NewRecordEventNullsCutTextsAndCloseDropsRows) {
  // The handler runs inside append, so 99 is there before the caller sets a field, while the
  // untouched "nm" is still null.
  t.onNewRecord = [](ui::MemTable& d) { d.fieldByName("id").setInteger(99); };
  t.open();
  t.append();
  EXPECT_EQ(t.fieldByName("id").asInteger(), 99);
  EXPECT_TRUE(t.fieldByName("nm").isNull());
  // The length counts characters, not bytes. The five kept characters take nine bytes in UTF-8, so
  // a cut at five bytes would leave only "ção".
  t.fieldByName("nm").setString("çãoçãoção");  // 9 characters, field of 5
  t.post();
  EXPECT_EQ(t.fieldByName("nm").asString(), "çãoçã");
  t.close();
  EXPECT_FALSE(t.active());
  EXPECT_THROW(t.append(), ui::TableError);
  t.open();
  EXPECT_EQ(t.recordCount(), 0);
  EXPECT_THROW(t.edit(), ui::TableError);  // nothing to edit
  EXPECT_THROW(t.fieldByName("nope"), ui::TableError);
  EXPECT_THROW(t.fieldByName("nm").setString("x"), ui::TableError);  // browsing
}

TEST_F(Table, FilterHidesRowsUntilTurnedOff) {
  t.setIndexName("idxId");
  t.open();
  for (int id : {4, 1, 2, 3}) add(id, "x");
  // The predicate gets the raw record and finds the column by name. Of 1 to 4 only 2 and 4 pass,
  // still in index order, and the count returns to 4 because hidden rows are kept, not deleted.
  t.setFilter([](const ui::MemTable& m, const ui::MemTable::Record& r) {
    return ui::valueInt(r[m.fieldIndex("id")]) % 2 == 0;
  });
  t.setFiltered(true);
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{2, 4}));
  t.setFiltered(false);
  EXPECT_EQ(t.recordCount(), 4);
}

// ---------------------------------------------------------------- grid

class GridFixture : public Table {
 protected:
  void SetUp() override {
    Table::SetUp();
    t.setIndexName("idxId");
    g.setDataSource(&t);
    g.addColumn({"id", "#", 30, ui::Alignment::Center});
    g.addColumn({"nm", "Nome", 100, ui::Alignment::Left});
    form.show();
  }
  // The form is declared before the grid that points to it, so the grid is destroyed first. The
  // table lives in the base class and outlasts both.
  ui::Form form{"f"};
  ui::Grid g{"g", &form};
};

TEST_F(GridFixture, ClickMovesTheCursorSelectsTheColumnAndRunsTheEvent) {
  t.open();
  for (int id : {1, 2, 3}) add(id, "n" + std::to_string(id));
  std::vector<std::string> clicked;
  // The cursor has already moved when the event runs: clicking row 2, column 1 reports "nm@3", the
  // id of the third row.
  g.onCellClick = [&](ui::Grid&, const ui::GridColumn& c) {
    clicked.push_back(c.fieldName + "@" + t.fieldByName("id").asString());
  };
  g.clickCell(2, 1);
  g.clickCell(0, 0);
  g.clickCell(7, 0);  // outside: nothing
  EXPECT_EQ(clicked, (std::vector<std::string>{"nm@3", "id@1"}));
  EXPECT_EQ(g.selectedField(), "id");
  EXPECT_EQ(g.currentRow(), 0);
  g.setEnabled(false);
  g.clickCell(1, 1);
  EXPECT_EQ(clicked.size(), 2u);
}

TEST_F(GridFixture, PaintCellGivesTheDefaultTextAndTheHandlersChanges) {
  t.open();
  add(5, "cinco");
  EXPECT_EQ(g.paintCell(0, 1, false).text, "cinco");
  EXPECT_EQ(g.paintCell(0, 0, false).alignment, ui::Alignment::Center);
  // The handler changes the paint data it is handed. It skips selected cells, so their background
  // stays unset.
  g.onDrawColumnCell = [](ui::Grid&, ui::DrawCellArgs& a) {
    if (!a.selected) a.paint.background = ui::Color{1, 2, 3};
  };
  EXPECT_EQ(g.paintCell(0, 1, false).background, (ui::Color{1, 2, 3}));
  EXPECT_FALSE(g.paintCell(0, 1, true).background.has_value());
  t.close();
  EXPECT_EQ(g.rowCount(), 0);
  EXPECT_EQ(g.currentRow(), -1);
}

// ---------------------------------------------------------------- controls and forms

TEST(Controls, DisabledGroupDisablesWhatItHoldsAndButtonsIgnoreClicks) {
  ui::Form f("f");
  ui::GroupBox gb("gb", &f);
  ui::Button b("b", &gb);
  ui::CheckBox c("c", &gb);
  int clicks = 0;
  b.onClick = [&] { ++clicks; };
  EXPECT_FALSE(b.click());  // the form is not shown yet
  f.show();
  EXPECT_TRUE(b.click());
  gb.setEnabled(false);
  // enabled() is the button's own flag, which the group does not touch; isEnabled() also takes the
  // parents into account, and clicks obey that one.
  EXPECT_TRUE(b.enabled());
  EXPECT_FALSE(b.isEnabled());
  EXPECT_FALSE(b.click());
  c.click();
  EXPECT_FALSE(c.checked());
  gb.setEnabled(true);
  c.click();
  EXPECT_TRUE(c.checked());
  // Of three clicks on the button only the one with the form shown and the group enabled counts.
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(f.findChild("c"), &c);
}

TEST(Controls, DigitsOnlyEditRefusesOtherTyping) {
  ui::Form f("f");
  ui::LabeledEdit e("e", &f);
  e.setNumbersOnly(true);
  EXPECT_TRUE(e.typeText("3560"));
  // The text is refused whole: not even the leading "35" gets in.
  EXPECT_FALSE(e.typeText("35a0"));
  EXPECT_EQ(e.text(), "3560");
  e.setText("abc");  // the program itself may set anything
  EXPECT_EQ(e.text(), "abc");
}

// What a control answers and what a click does, from its own state and its group's:
// a control is usable only while it and every control holding it are enabled, and
// showing only while all of them are visible.
TEST(Controls, HiddenAndDisabledControlsAndTheirGroups) {
  struct Caso {
    bool grupoLigado, grupoVisivel, ligado, visivel;
  };
  const Caso casos[] = {
      {true, true, true, true},   {true, true, false, true},  {true, true, true, false},
      {false, true, true, true},  {true, false, true, true},  {false, false, true, true},
      {true, true, false, false}, {false, true, false, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message()
                 << "group enabled " << c.grupoLigado << " visible " << c.grupoVisivel
                 << ", control enabled " << c.ligado << " visible " << c.visivel);
    ui::Form f("f");
    f.show();
    ui::GroupBox gb("gb", &f);
    ui::Button b("b", &gb);
    ui::CheckBox cb("cb", &gb);
    int cliques = 0;
    b.onClick = [&] { ++cliques; };
    gb.setEnabled(c.grupoLigado);
    gb.setVisible(c.grupoVisivel);
    for (ui::Control* x : {static_cast<ui::Control*>(&b), static_cast<ui::Control*>(&cb)}) {
      x->setEnabled(c.ligado);
      x->setVisible(c.visivel);
    }
    const bool usavel = c.grupoLigado && c.ligado;
    const bool mostrado = c.grupoVisivel && c.visivel;
    EXPECT_EQ(b.isEnabled(), usavel);
    EXPECT_EQ(b.isShowing(), mostrado);
    EXPECT_EQ(b.enabled(), c.ligado);  // its own state is kept as set
    EXPECT_EQ(b.click(), usavel && mostrado);
    EXPECT_EQ(cliques, usavel && mostrado ? 1 : 0);
    cb.click();
    EXPECT_EQ(cb.checked(), usavel && mostrado);
    cb.setChecked(true);  // the program itself may always set it
    EXPECT_TRUE(cb.checked());
  }
}

// Typing into a digits-only field: anything but 0 to 9 is refused whole and the text
// stays; a field without the rule takes anything.
TEST(Controls, DigitsOnlyTypingTable) {
  struct Caso {
    const char* texto;
    bool aceito;
  };
  const Caso casos[] = {
      {"0", true},   {"9", true},    {"0123456789", true}, {"", true},
      {"/", false},  {":", false},   {"35a0", false},      {"3 5", false},
      {"-1", false}, {"1.5", false}, {"\xd9\xa3", false},  {"12\n", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.texto)));
    ui::Form f("f");
    ui::LabeledEdit e("e", &f);
    e.setNumbersOnly(true);
    e.setText("77");
    EXPECT_EQ(e.typeText(c.texto), c.aceito);
    EXPECT_EQ(e.text(), c.aceito ? std::string(c.texto) : std::string("77"));
    ui::LabeledEdit livre("livre", &f);
    EXPECT_TRUE(livre.typeText(c.texto));
    EXPECT_EQ(livre.text(), c.texto);
  }
}

// A form starts hidden, and so does everything it holds; the bar keeps its position
// inside its range.
TEST(Controls, AFormStartsHiddenAndTheBarStaysInItsRange) {
  ui::Form f("f");
  ui::Button b("b", &f);
  EXPECT_FALSE(f.visible());
  EXPECT_FALSE(b.isShowing());
  f.show();
  EXPECT_TRUE(b.isShowing());
  ui::ProgressBar p("p", &f);
  const struct {
    int max, pos, esperado;
  } casos[] = {{100, 50, 50}, {100, 101, 100}, {100, -1, 0}, {10, 100, 10}, {0, 5, 0}};
  for (const auto& c : casos) {
    p.setMax(c.max);
    p.setPosition(c.pos);
    EXPECT_EQ(p.position(), c.esperado) << c.max << " " << c.pos;
  }
  p.setMax(100);
  p.setPosition(80);
  p.setMax(40);  // a smaller range takes the position with it
  EXPECT_EQ(p.position(), 40);
}

TEST(Controls, FontsComeFromTheParentUnlessSet) {
  ui::Form f("f");
  f.setFont({"Tahoma", 8, false});
  ui::GroupBox gb("gb", &f);
  gb.setFont({"Tahoma", 10, true});
  ui::Grid g("g", &gb);
  // The nearest parent wins: the bold comes from the group, not from the form's plain font.
  EXPECT_TRUE(g.font().bold);
  g.setFont({"Tahoma", 8, false});
  EXPECT_EQ(g.font(), (ui::Font{"Tahoma", 8, false}));
}

TEST(Forms, CloseQueryDecidesAndClosingTheMainFormTerminates) {
  auto& app = ui::Application::instance();
  app.reset();
  int created = 0, shown = 0, destroyed = 0;
  bool allow = false;
  {
    ui::Form f("f");
    f.onCreate = [&] { ++created; };
    f.onShow = [&] { ++shown; };
    f.onDestroy = [&] { ++destroyed; };
    f.onCloseQuery = [&](bool& can) { can = allow; };
    app.setMainForm(&f);
    // create, show and destroy are each called twice, yet each event must run once.
    f.create();
    f.create();
    f.show();
    f.show();
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.visible());
    EXPECT_FALSE(app.terminated());
    allow = true;
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f.visible());
    EXPECT_TRUE(app.terminated());
    f.destroy();
    f.destroy();
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(destroyed, 1);
  // The form is gone at the end of its block, and the application must not keep a pointer to it.
  EXPECT_EQ(app.mainForm(), nullptr);
  app.reset();
}

// ---------------------------------------------------------------- dialogs and messages

TEST(Dialogs, ScriptedAnswersInOrderThenTheFirstButtonAndRecordsWhatWasShown) {
  auto d = std::make_shared<ui::ScriptedDialogs>();
  auto old = ui::setDialogs(d);
  d->pushAnswer(ui::DialogAnswer::No);
  d->pushAnswer(ui::DialogAnswer::Retry);  // not a button of the next box
  EXPECT_EQ(ui::dialogs().question("Tentar de novo?", "T"), ui::DialogAnswer::No);
  // Retry cannot answer a box with only OK, so OK is returned and the mismatch is the one entry in
  // errors().
  EXPECT_EQ(ui::dialogs().messageBox("m", "T", ui::DialogIcon::Error, ui::DialogButtons::OK),
            ui::DialogAnswer::OK);
  ui::TaskDialogSpec spec;
  spec.title = "Vorkel Vuzuzezo";
  spec.content = "Nenhum servidor encontrado";
  EXPECT_EQ(ui::dialogs().taskDialog(spec), ui::DialogAnswer::OK);
  auto s = d->shown();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].kind, ui::ScriptedDialogs::Kind::Question);
  EXPECT_EQ(s[0].text, "Tentar de novo?");
  EXPECT_EQ(s[1].icon, ui::DialogIcon::Error);
  EXPECT_EQ(s[2].task.expandButtonCaption, "Mais detalhes");
  EXPECT_EQ(s[2].task.collapseButtonCaption, "Menos detalhes");
  EXPECT_EQ(d->errors().size(), 1u);
  ui::setDialogs(old);
}

TEST(Messages, ProcessMessagesRunsWorkPostedFromAnotherThreadOnTheMainThread) {
  std::atomic<bool> ranOnMain{false};
  // The join makes sure the work is posted before the check, so a false flag proves that posting
  // only queues it.
  std::thread([&] {
    platform::MainThread::post([&] { ranOnMain = platform::MainThread::isMainThread(); });
  }).join();
  EXPECT_FALSE(ranOnMain);
  std::atomic<bool> fromWorker{false};
  std::thread([&] {
    ui::processMessages();  // elsewhere it does nothing
    fromWorker = ranOnMain.load();
  }).join();
  EXPECT_FALSE(fromWorker);
  ui::processMessages();
  EXPECT_TRUE(ranOnMain);
}

}  // namespace
