/*
 * Checks how questions are answered without a window. The default object refuses and logs them,
 * leaving the caller's string unchanged; a scripted one takes its answers from queues and notes
 * each call in Asked, but is current only while a TScopedPrompts exists.
 */
#include "wutils/Prompts.h"

#include <gtest/gtest.h>

#include "tests/LogCapture.h"

TEST(Prompts, HeadlessDefaultRefusesAndLogs) {
  LogCapture log;
  TPrompts& p = Prompts::Current();
  std::string text = "keep";
  EXPECT_FALSE(p.AskText("Temperature Table", "Step", text));
  EXPECT_EQ(text, "keep");
  std::string file = "none";
  EXPECT_FALSE(p.ChooseOpenFile("Open", "*.ovt", file));
  EXPECT_EQ(file, "none");
  EXPECT_FALSE(p.AskYesAbort("Continue calculation?"));
  EXPECT_FALSE(p.ConfirmYesNo("Create it?", true));
  EXPECT_FALSE(p.ConfirmOKCancel("Go on?", true));
  p.Inform("Some information");
  p.ErrorBox("Orvante", "Bad thing");
  const std::string& t = log.Text();
  for (const char* s :
       {"Step", "Continue calculation?", "Create it?", "Go on?", "Some information", "Bad thing"})
    EXPECT_NE(t.find(s), std::string::npos) << s;
}

TEST(Prompts, ScriptedAnswersInOrderAndScopedInstall) {
  TScriptedPrompts scripted;
  // Cancel uses up an entry of the queue and counts as a refusal, so text still holds "100" after
  // it.
  scripted.Texts = {"100", TScriptedPrompts::Cancel};
  // The yes/no questions share this queue: Q1 takes true, Q2 takes false, and Q3 finds it empty,
  // where its own argument true does not turn the refusal into a yes.
  scripted.Answers = {true, false};
  scripted.Files = {"a.ovt"};
  {
    Prompts::TScopedPrompts scope(scripted);
    TPrompts& p = Prompts::Current();
    std::string text;
    EXPECT_TRUE(p.AskText("", "Step", text));
    EXPECT_EQ(text, "100");
    EXPECT_FALSE(p.AskText("", "Again", text));
    EXPECT_EQ(text, "100");
    EXPECT_FALSE(p.AskText("", "Empty queue", text));
    EXPECT_TRUE(p.ConfirmYesNo("Q1", false));
    EXPECT_FALSE(p.AskYesAbort("Q2"));
    EXPECT_FALSE(p.ConfirmOKCancel("Q3", true)); // queue empty: refusal
    std::string f;
    EXPECT_TRUE(p.ChooseOpenFile("Open", "*", f));
    EXPECT_EQ(f, "a.ovt");
    p.Inform("Hello");
  }
  EXPECT_EQ(&Prompts::Current() == static_cast<TPrompts*>(&scripted), false);
  std::vector<std::string> expected = {
      "AskText: Step",   "AskText: Again",      "AskText: Empty queue", "ConfirmYesNo: Q1",
      "AskYesAbort: Q2", "ConfirmOKCancel: Q3", "ChooseOpenFile: Open", "Inform: Hello"};
  EXPECT_EQ(scripted.Asked, expected);
}
