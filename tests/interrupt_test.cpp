// A run with a map that is interrupted or killed at any moment, then started
// again with the same map, and then undone, gives the collection back: every
// directory and tune under its old path with its bytes. An interruption
// stops the run between two moves, says so, and ends it as an interrupted
// program ends; a second one ends it at once. During the dialogue nothing has
// changed yet, and an interruption simply ends the program as it always did.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "run/options.h"
#include "support/collections.h"
#include "support/converter_process.h"
#include "support/map_lines.h"
#include "support/temp_tree.h"
#include "support/texts.h"
#include "support/tree_state.h"
#include "tools/sample_collection.h"

namespace {

const char* const YES_TO_EVERY_PROMPT = "y\ny\ny\ny\n";
const std::string FIRST_PROMPT_END = "(Y/N) > ";
const std::string TIME_LINE = "\nConversion time = ";
const std::string RUN_INTERRUPTED =
    "\nThe run was interrupted after the move under way; starting it again in this directory finishes the "
    "conversion.\n";
#ifdef _WIN32  // a run under Wine takes some seconds
constexpr int TUNES = 1500;
#else
// More console output than a pipe holds, so that a converter whose output
// is no longer read waits where it is.
constexpr int TUNES = 3000;
#endif

// A moment of a run: once this many progress lines were read, the reader
// stopping there, so that the converter soon waits to write its next line;
// or after this many milliseconds of reading all it writes, wherever the
// converter then is, between a line of the map and its move too.
struct Moment {
  int iLines;
  int iMilliseconds;
};

#ifdef _WIN32  // a run under Wine takes some seconds
const Moment KILLS[] = {{0, 0}, {0, 700}, {400, 0}};
#else
const Moment KILLS[] = {{0, 0}, {0, 3}, {0, 30}, {0, 80}, {40, 0}, {1000, 0}};
#endif

// What an interruption left: the run once more with the same map, then its
// undo, must give the original tree.
void ExpectRerunAndUndoGiveTheTreeBack(const Collection& disk, const SampleCollection& sample,
                                       const std::map<std::string, EntryState>& mapOriginal) {
  ArgumentRun rerun = RunConverterWithArguments(disk.root(), {"--map", disk.Map()}, YES_TO_EVERY_PROMPT);
  EXPECT_NE(std::string::npos, rerun.out.find(TIME_LINE)) << rerun.err;
  ArgumentRun undo = RunConverterWithArguments(disk.root(), {"--undo", disk.Map()}, "");
  EXPECT_EQ(EXIT_DONE, undo.status) << undo.err << undo.out.substr(0, 2000);
  EXPECT_EQ("", UndoDiff(mapOriginal, TreeState(disk.root()), DocumentOf(sample)));
}

// Lines of the walk's progress read so far, as the run shows them.
std::string ProgressMark() { return P("\n./"); }

std::string Shown(const Moment& moment) {
  return moment.iLines > 0 ? "after " + std::to_string(moment.iLines) + " progress lines"
                           : "after " + std::to_string(moment.iMilliseconds) + " ms";
}

// Starts the run, answers, and comes back at the moment; false when the run showed nothing to count on.
bool ReachMoment(ConverterSession& session, const Moment& moment) {
  if (!session.WaitFor(FIRST_PROMPT_END)) return false;
  session.Type("y\n");
  if (moment.iLines > 0) return session.WaitForCount(ProgressMark(), static_cast<std::size_t>(moment.iLines));
  session.ReadFor(moment.iMilliseconds);
  return true;
}

// Killed at once, as by a power cut: the map holds every move made.
TEST(Interrupted, KilledAtAnyMomentThenRunAgainThenUndoneGivesTheTreeBack) {
  SampleCollection sample = PlanSampleCollection(TUNES, 61);
  for (const Moment& moment : KILLS) {
    SCOPED_TRACE("killed " + Shown(moment));
    Collection disk(sample);
    std::map<std::string, EntryState> mapOriginal = TreeState(disk.root());
    {
      ConverterSession session(disk.root(), {"--map", disk.Map()});
      ASSERT_TRUE(ReachMoment(session, moment));
      session.Kill();
      session.Finish();
    }
    ExpectRerunAndUndoGiveTheTreeBack(disk, sample, mapOriginal);
  }
}

#ifndef _WIN32

struct Interruption {
  const char* szWhat;
  std::vector<int> vSignals;  // sent one right after the other
  Moment moment;
  int iEndSignal;  // the signal that ends the run
};

const Interruption INTERRUPTIONS[] = {
    {"SIGINT at once", {SIGINT}, {0, 0}, SIGINT},
    {"SIGINT early", {SIGINT}, {0, 5}, SIGINT},
    {"SIGINT half way", {SIGINT}, {0, 50}, SIGINT},
    {"SIGINT while it waits", {SIGINT}, {1400, 0}, SIGINT},
    {"SIGTERM", {SIGTERM}, {0, 20}, SIGTERM},
    {"SIGHUP", {SIGHUP}, {800, 0}, SIGHUP},
    {"a second signal", {SIGINT, SIGTERM}, {500, 0}, SIGTERM},
};

// ThreadSanitizer holds a signal back until the program reaches a point it
// watches, and then hands two that came together to the handler that the
// first one found: the second cannot end the run there.
#ifdef __SANITIZE_THREAD__
constexpr bool SIGNALS_HELD_BACK = true;
#else
constexpr bool SIGNALS_HELD_BACK = false;
#endif

TEST(Interrupted, BySignalAtAnyMomentThenRunAgainThenUndoneGivesTheTreeBack) {
  SampleCollection sample = PlanSampleCollection(TUNES, 62);
  for (const Interruption& interruption : INTERRUPTIONS) {
    SCOPED_TRACE(std::string(interruption.szWhat) + ", " + Shown(interruption.moment));
    if (SIGNALS_HELD_BACK && interruption.vSignals.size() > 1) continue;
    Collection disk(sample);
    std::map<std::string, EntryState> mapOriginal = TreeState(disk.root());
    {
      ConverterSession session(disk.root(), {"--map", disk.Map()});
      ASSERT_TRUE(ReachMoment(session, interruption.moment));
      bool bStillRunning = session.out().find(TIME_LINE) == std::string::npos;
      for (int iSignal : interruption.vSignals) session.Signal(iSignal);
      int iStatus = session.Finish();
      if (bStillRunning) {
        EXPECT_EQ(-1, iStatus);
        EXPECT_EQ(interruption.iEndSignal, session.EndSignal());
      }
      // Inside the walk the run has stopped between two moves, and said so.
      bool bInWalk = interruption.moment.iLines > 0 && interruption.vSignals.size() == 1;
      if (bInWalk) {
        EXPECT_TRUE(EndsWith(session.out(), RUN_INTERRUPTED)) << session.out().substr(0, 3000);
        EXPECT_EQ(std::string::npos, session.out().find(TIME_LINE));
      }
    }
    ExpectRerunAndUndoGiveTheTreeBack(disk, sample, mapOriginal);
  }
}

TEST(Interrupted, DuringTheDialogueEndsTheProgramAndChangesNothing) {
  Collection disk(PlanSampleCollection(30, 63));
  std::map<std::string, EntryState> mapBefore = TreeState(disk.root());
  ConverterSession session(disk.root(), {"--map", disk.Map()});
  ASSERT_TRUE(session.WaitFor(FIRST_PROMPT_END));
  session.Signal(SIGINT);
  EXPECT_EQ(-1, session.Finish());
  EXPECT_EQ(SIGINT, session.EndSignal());
  EXPECT_EQ("", StateDiff(mapBefore, TreeState(disk.root())));
  EXPECT_FALSE(Exists(disk.Map()));
}

// A hangup that was ignored when the run started (nohup) stays ignored.
TEST(Interrupted, IgnoredHangupLetsTheRunFinish) {
  Collection disk(PlanSampleCollection(TUNES, 64));
  void (*pfnBefore)(int) = signal(SIGHUP, SIG_IGN);
  ConverterSession session(disk.root(), {"--map", disk.Map()});
  signal(SIGHUP, pfnBefore);
  ASSERT_TRUE(session.WaitFor(FIRST_PROMPT_END));
  session.Type("y\n");
  ASSERT_TRUE(session.WaitForCount(ProgressMark(), 200));
  session.Signal(SIGHUP);
  int iStatus = session.Finish();
  EXPECT_EQ(0, session.EndSignal());
  EXPECT_TRUE(iStatus == EXIT_DONE || iStatus == EXIT_SOMETHING_FAILED) << iStatus;
  EXPECT_NE(std::string::npos, session.out().find(TIME_LINE));
}

// An interruption makes the next one end the program at once, but a hangup
// ignored from the start stays ignored: the run stops as the first one asked.
TEST(Interrupted, IgnoredHangupStaysIgnoredAfterAnInterruption) {
  Collection disk(PlanSampleCollection(TUNES, 67));
  void (*pfnBefore)(int) = signal(SIGHUP, SIG_IGN);
  ConverterSession session(disk.root(), {"--map", disk.Map()});
  signal(SIGHUP, pfnBefore);
  ASSERT_TRUE(session.WaitFor(FIRST_PROMPT_END));
  session.Type("y\n");
  ASSERT_TRUE(session.WaitForCount(ProgressMark(), 50));
  session.Signal(SIGTERM);
  // An ignored signal is dropped when sent: the hangup comes once the run has
  // caught the first one, while it ends its last move and puts its files away.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  session.Signal(SIGHUP);
  EXPECT_EQ(-1, session.Finish());
  EXPECT_EQ(SIGTERM, session.EndSignal());
  EXPECT_TRUE(EndsWith(session.out(), RUN_INTERRUPTED)) << session.out().substr(0, 3000);
}

TEST(Interrupted, UndoStopsBetweenTwoMovesAndAnotherUndoFinishesIt) {
  SampleCollection sample = PlanSampleCollection(TUNES, 65);
  Collection disk(sample);
  std::map<std::string, EntryState> mapOriginal = TreeState(disk.root());
  ArgumentRun run = RunConverterWithArguments(disk.root(), {"--map", disk.Map()}, "y\n");
  ASSERT_NE(std::string::npos, run.out.find(TIME_LINE)) << run.err;
  {
    ConverterSession undo(disk.root(), {"--undo", disk.Map()});
    ASSERT_TRUE(undo.WaitForCount("\n", 500));
    undo.Signal(SIGINT);
    EXPECT_EQ(-1, undo.Finish());
    EXPECT_EQ(SIGINT, undo.EndSignal());
    EXPECT_TRUE(EndsWith(undo.out(),
                         "\nThe undo was interrupted after the move under way; starting it again with "
                         "the same map finishes it.\n"))
        << undo.out().substr(0, 2000);
  }
  ArgumentRun again = RunConverterWithArguments(disk.root(), {"--undo", disk.Map()}, "");
  EXPECT_EQ(EXIT_DONE, again.status) << again.err;
  EXPECT_NE(std::string::npos, again.out.find(" moves recorded in the map were never made: nothing to undo for them."));
  EXPECT_EQ("", UndoDiff(mapOriginal, TreeState(disk.root()), DocumentOf(sample)));
}

TEST(Interrupted, DryRunStopsAndChangesNothing) {
  Collection disk(PlanSampleCollection(TUNES, 66));
  std::map<std::string, EntryState> mapBefore = TreeState(disk.root());
  ConverterSession session(disk.root(), {"--dry-run", "--map", disk.Map()});
  ASSERT_TRUE(session.WaitForCount(ProgressMark(), 300));
  session.Signal(SIGTERM);
  EXPECT_EQ(-1, session.Finish());
  EXPECT_EQ(SIGTERM, session.EndSignal());
  EXPECT_TRUE(EndsWith(session.out(),
                       "\nThe dry run was interrupted: what it showed is only the start of what a run would do.\n"));
  EXPECT_EQ("", StateDiff(mapBefore, TreeState(disk.root())));
  std::vector<MapLine> vLines = MapLines(disk.Map());
  EXPECT_GT(vLines.size(), 300u) << "its map holds what it showed";
}

#else

// Wine hands a Ctrl+C to the programs of a console that a test made itself.
TEST(Interrupted, ByCtrlCThenRunAgainThenUndoneGivesTheTreeBack) {
  if (!ShareAConsoleWithConverters()) GTEST_SKIP() << "no console to press Ctrl+C on";
  SampleCollection sample = PlanSampleCollection(TUNES, 67);
  for (const Moment& moment : {Moment{3, 0}, Moment{0, 1000}}) {
    SCOPED_TRACE("Ctrl+C " + Shown(moment));
    Collection disk(sample);
    std::map<std::string, EntryState> mapOriginal = TreeState(disk.root());
    {
      ConverterSession session(disk.root(), {"--map", disk.Map()});
      ASSERT_TRUE(ReachMoment(session, moment));
      ASSERT_TRUE(PressCtrlC());
      int iStatus = session.Finish();
      if (moment.iLines > 0) {
        EXPECT_EQ(130, iStatus);
        EXPECT_TRUE(EndsWith(session.out(), RUN_INTERRUPTED)) << session.out().substr(0, 3000);
      }
    }
    ExpectRerunAndUndoGiveTheTreeBack(disk, sample, mapOriginal);
  }
}

#endif

}  // namespace
