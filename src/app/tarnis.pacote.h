#pragma once
// The steps a system package runs as the administrator, without a window or a search:
// "-instalarPastaComum" places the running program in the common folder (only when it
// is newer than the copy there) and writes the reinstall launcher; "-removerPastaComum"
// takes away what the program placed there (its copies, the libraries it carried, its
// launchers, its temporary downloads) and keeps the users' data ("tn.json", the seed
// "erp.ini", the server folders); "-gravarSemente HOST:PORTA" writes the seed "erp.ini"
// of the common folder, from which every user's first start finds the server. Each
// prints one line per change to pout and a failure to perr.
#include <cstdio>
#include <string>
#include <vector>

// Whether the parameters ask for one of the steps.
bool pedePassoPacote(const std::vector<std::string>& pary);

// Runs the step asked for. Exit codes: 0 done, 1 the program could not be placed,
// 2 not HOST:PORTA, 6 not the administrator or the common folder could not be made or changed, 7
// the group of "common.folder.group" is unknown.
int executaPassoPacote(const std::vector<std::string>& pary, std::FILE* pout, std::FILE* perr);
