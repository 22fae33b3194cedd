#pragma once
// The file-server library's side of the process log: the connection manager's
// instance loggers write through qon.lib.Log, and tagged values become the records
// of the parameters entry.
#include <memory>
#include <string>

#include "fileserver/dss.LogInstancia.h"
#include "fileserver/qlType.h"
#include "util/qon.lib.Log.h"

namespace dss {

// An instance logger over TqonLog_Utils_Instance: writes to the process log, and
// nowhere while the process log is not started. The first call also tells the
// process log how to name the ERP configuration file in its banner.
std::unique_ptr<ILogInstancia> criaLogInstanciaQon(const std::string& pstrUsuario,
                                                   const std::string& pstrClasse, int pintSistema);

}  // namespace dss

namespace qlType {

// One tagged value as the parameters entry writes it: its tag and its value as text
// (dates "dd/MM/yyyy", times "hh:mm:ss", date-times "dd/MM/yyyy hh:mm:ss", JSON as its
// text, streams as their size "[N bytes]", Booleans True/False).
TrecLogParametro tvarParaLog(const Tvar& p);
// The parameters entry of a server method; the values are freed once written (also
// when no process log is started).
void logMetodoParametros(TqonLog_Utils_Instance& plog, const std::string& pstrMetodo,
                         TAryDinTvar&& paryParametros);

}  // namespace qlType
