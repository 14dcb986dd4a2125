#ifndef KAVREL_TESTS_CRASH_POLL_H_
#define KAVREL_TESTS_CRASH_POLL_H_

// The questionnaire that the crash tests answer and stop the door in: a
// `+` menu entry (response records kept) of one question with four
// choices, its data files holding earlier answerings, and callers each
// told apart by the choice they take. What a later run finds in the files
// is checked to hold every answering whole or not at all.

#include <memory>
#include <string>
#include <vector>

#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {

// The data files, as one state.
struct State {
  std::string stats, list, responses;
  bool journal = false;
};

State ReadState(const TempDir& dir);

// The menu, the questionnaire, its data files before the answerings, and
// for each of `callers` callers the folder "i/" of his lastuser.bbs.
void LayOut(const TempDir& dir, int callers);

// A log of this boot beside the files of LayOut, one byte short of the
// size at which the door settles it after a save: its records, marked
// applied, write the bytes that the stats file holds already, so that the
// next save makes it pass that size and settles it after its thank-you.
void LayOutGrownLog(const TempDir& dir);

// Caller i's name.
std::string CallerName(int i);

// Door i started, with caller i's answer chosen, at the confirmation;
// null when it does not get there.
std::unique_ptr<DoorProcess> DoorAtConfirmation(const TempDir& dir, int i);

// The keys of caller i's whole visit, from the menu to the door's end.
std::string VisitKeys(int i);

// Which of the callers' answerings `state` holds, in `*saved`, checking
// that each is whole: counted, listed and recorded, or none of these;
// that the other records are the earlier ones, none lost or twice; and
// that no journal is left. "" when the files agree, else what disagrees.
std::string Disagreement(const State& state, int callers,
                         std::vector<int>* saved);

// The same, as a failure of the test (`what` tells where) when the files
// disagree.
std::vector<int> AnsweringsIn(const State& state, int callers,
                              const std::string& what);

// A later run, which mends the files of a save that was stopped before
// it reads anything: in turn the export, the -W report and a caller's
// results view; as in another boot when `boot_id_file` is given. The
// files after it.
State StateAfterALaterRun(const TempDir& dir, std::size_t turn,
                          const std::string& what,
                          const std::string& boot_id_file = "");

}  // namespace kavrel::testing

#endif  // KAVREL_TESTS_CRASH_POLL_H_
