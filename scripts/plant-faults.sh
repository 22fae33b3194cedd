#!/usr/bin/env bash
# Plants known faults one at a time into a copy of the tree, builds the test program
# of the unit each one breaks, runs it, and reports the faults that no test caught.
# Run by hand (not by CI), after changing a unit or its tests:
#
#   scripts/plant-faults.sh [--work DIR] [--list] [ID...]
#
# The tree itself is never touched. The working tree (the files git sees, uncommitted
# changes included) is copied to DIR (default /tmp/tarnis-faults,
# reused by later runs so that only what changed is rebuilt) and configured there
# once. For each fault: one file of the copy is changed by a sed expression, the
# test program is built and run with its filter, and the file is put back. A fault
# whose expression no longer changes its file is reported as "not applied": the code
# moved, and its line below must follow it.
#
# Each run starts from what the build made: before a program runs, the build's bin/
# folder is listed; afterwards whatever the run added there is removed and whatever
# it changed or removed is built again, and each run gets an empty temporary folder
# of its own. Each program and filter first runs once on the unchanged tree: when
# that fails, its faults say "fails unchanged" instead of "caught". Every file of the
# table is compiled again from the tree at the start of a run (an earlier run may have
# left objects built from a planted version).
#
# A fault is one line of the table at the end:
#   fault ID FILE SED-EXPRESSION TEST-PROGRAM GTEST-FILTER
# FILE is relative to the tree; the expression is given to `sed -E -e`; the program
# is a target of the build (in bin/), run with --gtest_filter=FILTER. The programs
# run one at a time here, outside ctest: the tests that share the machine's ports
# must not run in another ctest at the same time.
set -uo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
work=/tmp/tarnis-faults
list_only=0
chosen=()
while [ $# -gt 0 ]; do
  case "$1" in
    --work) work="$2"; shift 2 ;;
    --list) list_only=1; shift ;;
    -h|--help) sed -n '2,29p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) chosen+=("$1"); shift ;;
  esac
done

ids=() files=() exprs=() programs=() filters=()
fault() {
  ids+=("$1") files+=("$2") exprs+=("$3") programs+=("$4") filters+=("$5")
}

# ---------------------------------------------------------------- the faults
# Installation (src/installer/tn.Cfg.Instala.cpp), for a server on another machine
# and with the Internet box checked; the shortcut fall-back.
fault install-internet-block src/installer/tn.Cfg.Instala.cpp \
  's/TrecIni_quilletComunicacao& bloco = bolInternet \? q.internet : q.interno;/TrecIni_quilletComunicacao\& bloco = q.interno;/' \
  installer_instala_test 'Instala.AServerOnAnotherMachine*'
fault install-procura-never src/installer/tn.Cfg.Instala.cpp \
  's/q.s.procura = !bolInternet && !lIPn::ipOuHostLocal\(strIP, strHost\);/q.s.procura = false;/' \
  installer_instala_test 'Instala.AServerOnAnotherMachine*'
fault install-db-ip src/installer/tn.Cfg.Instala.cpp \
  's/ini->db\(\).ip = strIP;//' \
  installer_instala_test 'Instala.AServerOnAnotherMachine*'
fault install-db-host src/installer/tn.Cfg.Instala.cpp \
  's/ini->db\(\).host = strHost;//' \
  installer_instala_test 'Instala.AServerOnAnotherMachine*'
fault shortcut-no-fallback src/installer/tn.Cfg.Instala.cpp \
  's/if \(!bolFeito\) \{/if (!bolFeito \&\& !chkAllUser.checked()) {/' \
  installer_instala_test 'Instala.AnAllUsersShortcut*'
fault shortcut-existing-not-counted src/installer/tn.Cfg.Instala.cpp \
  '/atalho ja existe/{n;s/bolFeito = true;//}' \
  installer_instala_test 'Instala.AnAllUsersShortcut*'

# Discovery (src/installer/tn.Cfg.Procura.cpp): the second port, local mode from a
# running server process, the broadcast at window level.
fault second-port-unchecked src/installer/tn.Cfg.Procura.cpp \
  's/\} else if \(ok && esperado != 0 && tcpC != esperado\) \{/} else if (false) {/' \
  installer_procura_test 'Procura.ContractUserIsServedByTheDirectoryThroughTheSecondInternalAddress'
fault local-mode-ignores-process src/installer/tn.Cfg.Procura.cpp \
  's/local = qlSis::trySistemaRodando\(\{"vorkelSP.exe"\}, \{""\}, 0, nullptr, erro\);/local = false;/' \
  installer_procura_test 'Procura.LocalModeBySwitchesBeforeTheProcessList'
fault sweep-always-local src/installer/tn.Cfg.Procura.cpp \
  's/UDPConsts::kRequisicaoPS, isModoLocal\(\), &estat\);/UDPConsts::kRequisicaoPS, true, \&estat);/' \
  installer_procura_test 'Procura.TheBroadcastFindsAServerOnAnotherMachine*'

# The window's delayed first step (src/installer/tn.Cfg.cpp) and the per-user file's
# repair write (src/installer/tn.ArqUsuario.cpp).
fault delayed-step-on-a-gone-window src/installer/tn.Cfg.cpp \
  '/TlThread::waitRun\(500/{n;s/if \(vivo.expired\(\)\) return;//}' \
  installer_cfg_test 'Cfg.AWindowGoneBeforeTheDelayedStepIsLeftAlone'
fault repair-without-guard src/installer/tn.ArqUsuario.cpp \
  's/write\(usuarioAtual\(\), pary, textoLido, erro\);/write(usuarioAtual(), pary, "", erro);/' \
  installer_arqusuario_test 'ArqUsuarioTest.TheRepairWrite*'

# Logging (src/util/qon.lib.Log.cpp, src/util/qon.lib.Log.Thread.cpp).
fault log-start-ignores-reconfigure src/util/qon.lib.Log.cpp \
  's/if \(!l \|\| pbolReConfigurar\) \{/if (!l) {/' \
  util_log_test 'LogTest.StartAgainOnlyReconfiguresWhenAsked'
fault log-session-body src/util/qon.lib.Log.cpp \
  's/s \+= ".sessao.nome: " \+ pstrNome;/s += ".sessao: " + pstrNome;/' \
  util_log_test 'LogTest.SessionEntryBodies'
fault log-failed-flush-stops-writes src/util/qon.lib.Log.Thread.cpp \
  's/if \(f.open\(arq, platform::File::Mode::Append\)\) \{/if (!f.open(arq, platform::File::Mode::Append)) { FstrArqLog.clear(); } else {/' \
  util_log_test 'WriterTest.AFailedFlush*'

# Start-up: the entry sequence (src/app/tarnis.cpp, one function a step) and the
# debug log.
fault thread-any-name src/app/tarnis.cpp \
  's/if \(!pini.noDirComum \|\| !text::iequals\(platform::extractFileName\(pini.exe\), "tarnis.exe"\)\)/if (!pini.noDirComum)/' \
  app_startup_test 'StartupTest.TheSelfUpdateThread*'
fault thread-name-case src/app/tarnis.cpp \
  's/!text::iequals\(platform::extractFileName\(pini.exe\), "tarnis.exe"\)/platform::extractFileName(pini.exe) != "tarnis.exe"/' \
  app_startup_test 'StartupTest.TheSelfUpdateThread*'
fault thread-any-folder src/app/tarnis.cpp \
  's/if \(!pini.noDirComum \|\| !text::iequals/if (!text::iequals/' \
  app_startup_test 'StartupTest.FailedStarts*'
fault stop-always src/app/tarnis.cpp \
  's/if \(!pbolQuilletIniciado && pa.eventoParar\)/if (pa.eventoParar)/' \
  app_startup_test 'StartupTest.TheStopEvent*'
fault stop-never src/app/tarnis.cpp \
  's/if \(!pbolQuilletIniciado && pa.eventoParar\)/if (false \&\& pa.eventoParar)/' \
  app_startup_test 'StartupTest.TheStopEvent*'
fault copy-start-ignored src/app/tarnis.cpp \
  's/if \(qlArq::abre\(pini.copiaComum, qlArq::juntaParametros\(1, false\)\)\) return 0;/qlArq::abre(pini.copiaComum, qlArq::juntaParametros(1, false)); return 0;/' \
  app_startup_test 'StartupTest.FailedStarts*'
fault quillet-failure-no-window src/app/tarnis.cpp \
  's/const int codigo = quilletIniciado \? 0 : executaJanela\(\);/const int codigo = 0;/' \
  app_startup_test 'StartupTest.FailedStarts*'
fault debug-log-always src/app/tn.util.cpp \
  's/if \(!qlSis::logDebug\(\)\) return;//' \
  app_startup_test 'StartupTest.TheDebugLog*'

# Placement (src/app/tn.util.Executavel.cpp): the backup after a failed rename.
fault restore-dropped src/app/tn.util.Executavel.cpp \
  's/if \(!platform::moveNoReplace\(old, exe\)\) erro \+= kErroRestaurarNovo \+ old;/erro += kErroRestaurarNovo + old;/' \
  placement_process_test 'PlacementProcess.FailedRename*'
fault restore-text-dropped src/app/tn.util.Executavel.cpp \
  's/if \(!platform::moveNoReplace\(old, exe\)\) erro \+= kErroRestaurarNovo \+ old;/platform::moveNoReplace(old, exe);/' \
  placement_process_test 'PlacementProcess.FailedRename*'

# The server table (src/installer/tn.Instalacao.cpp, the service the window stands
# on): field sizes, the id order, the addresses cut to their field.
fault table-name-size src/installer/tn.Instalacao.cpp \
  's/cds.addField\("nm", FieldType::String, 100\);/cds.addField("nm", FieldType::String, 200);/' \
  installer_cfg_test 'Cfg.TheServerTable*'
fault table-host-size src/installer/tn.Instalacao.cpp \
  's/cds.addField\("host", FieldType::String, 1000\);/cds.addField("host", FieldType::String, 100);/' \
  installer_cfg_test 'Cfg.TheServerTable*'
fault table-no-id-order src/installer/tn.Instalacao.cpp \
  's/cds.setIndexName\("idxId"\);//' \
  installer_cfg_test 'Cfg.TheServerTable*'
fault table-ips-cut-inside src/installer/tn.Instalacao.cpp \
  's/if \(novo > max\) break;/if (novo > max + 9) break;/' \
  installer_cfg_test 'Cfg.TheServerTable*'

# The window at creation (src/installer/tn.Cfg.cpp): the port field, the focus.
fault port-takes-letters src/installer/tn.Cfg.cpp \
  's/edtPorta.setNumbersOnly\(true\);//' \
  installer_cfg_test 'Cfg.TheWindowAtCreation*'
fault focus-not-on-host src/installer/tn.Cfg.cpp \
  's/setActiveControl\(&edtServidor\);/setActiveControl(\&edtPorta);/' \
  installer_cfg_test 'Cfg.TheWindowAtCreation*'

# The library catalogue (src/util/lib.dll.cpp).
fault catalogue-resource-name src/util/lib.dll.cpp \
  's/\{"dllFB30", "fbclient50.dll"\}/{"dllFB3", "fbclient50.dll"}/' \
  util_dll_test '*'
fault catalogue-file-name src/util/lib.dll.cpp \
  's/\{"dll7z", "7za.dll"\}/{"dll7z", "7z.dll"}/' \
  placement_process_test 'PlacementProcess.ExtractDll'
fault catalogue-upper-bit src/util/lib.dll.cpp \
  's/const int t = pintTipo & 0x7F;/const int t = pintTipo;/' \
  util_dll_test '*'
fault catalogue-overwrites src/util/lib.dll.cpp \
  's/return salvaResSeNaoExiste\(res, arq, kTipoResRcData\);/return salvaRes(res, arq, kTipoResRcData);/' \
  util_dll_test '*'
fault catalogue-ignores-folder src/util/lib.dll.cpp \
  's/const std::string dir = pstrDir.empty\(\) \? getDiretorioDllPadrao\(\) : pstrDir;/const std::string dir = getDiretorioDllPadrao();/' \
  util_dll_test '*'

# The reconnect decision (src/fileserver/rpc.Protocol.cpp): which codes are errors of
# the call itself.
fault call-error-dropped src/fileserver/rpc.Protocol.cpp \
  's/^    case 112:$//' \
  fileserver_sim_test '*CallErrorKeepsTheConnection*'
fault call-error-added src/fileserver/rpc.Protocol.cpp \
  's/^    case 3:$/    case 3:\n    case 124:/' \
  fileserver_sim_test '*CallErrorKeepsTheConnection*'

# Cloud: the directory's time-out (src/cloud/vorkelSUtil.cliente.nativo.cpp), the
# result-code texts (src/cloud/gresh.cliente.url.cpp), the mirror operations.
fault timeout-no-floor src/cloud/vorkelSUtil.cliente.nativo.cpp \
  's/const int t = pintTimeOut <= 5000 \? 5000 : pintTimeOut;/const int t = pintTimeOut;/' \
  cloud_services_test 'DiretorioTest.ShortTimeOuts*'
fault timeout-none src/cloud/vorkelSUtil.cliente.nativo.cpp \
  's/const int t = pintTimeOut <= 5000 \? 5000 : pintTimeOut;/const int t = 3600000;/' \
  cloud_services_test 'DiretorioTest.ShortTimeOuts*'
fault timeout-capped src/cloud/vorkelSUtil.cliente.nativo.cpp \
  's/const int t = pintTimeOut <= 5000 \? 5000 : pintTimeOut;/const int t = 5000;/' \
  cloud_services_test 'DiretorioTest.ShortTimeOuts*'
fault result-code-text src/cloud/gresh.cliente.url.cpp \
  's/t = "bloqueado dados incorretos";/t = "bloqueado dados incorreto";/' \
  cloud_http_test 'ResultCodes.*'
fault mirror-server-id src/cloud/vorkelSUtil.cliente.nativo.cpp \
  's/return postEspelho\("espelhoJournal", 1,/return postEspelho("espelhoJournal", 0,/' \
  cloud_espelho_test '*'
fault mirror-change-waits-thirty src/cloud/vorkelSUtil.cliente.nativo.cpp \
  's/r, &cod, &texto, 5000\);/r, \&cod, \&texto, 30000);/' \
  cloud_espelho_test '*'
fault mirror-query-waits-five src/cloud/vorkelSUtil.cliente.nativo.cpp \
  's/(post\(1, pstrURI, pstrCorpo, plog, true, r, &cod, &texto, )30000\);/\15000);/' \
  cloud_espelho_test '*'
fault mirror-log-code src/cloud/vorkelSUtil.cliente.nativo.cpp \
  '/std::string\("lsUtilClienteN."\) \+ nome, "resultCode/s/std::to_string\(cod\)/texto/' \
  cloud_espelho_test '*'
fault mirror-list-body src/cloud/vorkelSUtil.cliente.nativo.cpp \
  's/"\{\\"ids\\":1\}"/"{\\"ids\\":0}"/' \
  cloud_espelho_test '*'
fault mirror-query-unwraps src/cloud/vorkelSUtil.cliente.nativo.cpp \
  's/TJSONValue a = json::parseOuDescarte\(r\);/TJSONValue a = json::parseOuDescarte(removeEnvelopeResult(r));/' \
  cloud_espelho_test '*'

# The update-service client from the configuration file
# (src/cloud/greshSVovoruvaW.cliente.cpp, the key read by src/config/erp.ini.areas.cpp).
fault ini-section-unchecked src/cloud/greshSVovoruvaW.cliente.cpp \
  's/if \(!ini \|\| !ini->sectionExists\("gresh.comunicacao"\)\) return nullptr;/if (!ini) return nullptr;/' \
  cloud_services_test 'AtualizacaoTest.TheClientOfTheConfigurationFile'
fault ini-key-ignored src/config/erp.ini.areas.cpp \
  's/b.str\(s, "sawKeyJWT", r.sawKeyJWT, builtinKey\(deploy::kSawKeyJWT\), kR\);/b.str(s, "sawKeyJWT", r.sawKeyJWT, builtinKey(deploy::kSawKeyJWT), 0);/' \
  cloud_services_test 'AtualizacaoTest.TheClientOfTheConfigurationFile'
fault ini-port-ignored src/cloud/greshSVovoruvaW.cliente.cpp \
  's/\(c.sawHost, c.sawKeyJWT, c.sawPorta,/(c.sawHost, c.sawKeyJWT, 0,/' \
  cloud_services_test 'AtualizacaoTest.TheClientOfTheConfigurationFile'
fault ini-https-ignored src/cloud/greshSVovoruvaW.cliente.cpp \
  's/pintIdSistema, c.sawHTTPS\);/pintIdSistema, false);/' \
  cloud_services_test 'AtualizacaoTest.TheClientOfTheConfigurationFile'

# The self-update's ends before a download: a busy lock (src/app/tn.util.Executavel.cpp),
# an empty published file and the running file's MD5 (src/cloud/greshSVovoruvaW.cliente.cpp).
fault self-update-busy-lock-speaks src/app/tn.util.Executavel.cpp \
  's/if \(!e.isBusy\(\)\) pstrErro = e.message\(\);/pstrErro = e.message();/' \
  cloud_services_test 'AutoUpdateTest.EndsBeforeAnyDownload'
fault self-update-empty-published src/cloud/greshSVovoruvaW.cliente.cpp \
  's/if \(d.tamanho <= 0\) \{/if (d.tamanho < 0) {/' \
  cloud_services_test 'AutoUpdateTest.EndsBeforeAnyDownload'
fault self-update-md5-failure-ignored src/cloud/greshSVovoruvaW.cliente.cpp \
  's/if \(!jwt::md5Arquivo\(pstrExe, md5\)\) \{/if (!jwt::md5Arquivo(pstrExe, md5) \&\& false) {/' \
  cloud_services_test 'AutoUpdateTest.EndsBeforeAnyDownload'

# A temporary filled outside its target's lock (src/util/temp.file.cpp): its lock is
# beside it, never on it; the clean-up of leftovers also removes a lone lock file
# (src/util/qon.lib.Arquivo.cpp).
fault temp-in-use-locks-itself src/util/temp.file.cpp \
  's/l.tryLock\(qlArq::travaDoTemporario\(path\)\);/l.tryLock(path);/' \
  util_temp_file_test 'TempFileInUseTest.*'
fault leftover-lone-lock-kept src/util/qon.lib.Arquivo.cpp \
  's/if \(!ehTrava \&\& !ehTemporario\(n\)\) continue;/if (ehTrava || !ehTemporario(n)) continue;/' \
  util_temp_file_test 'TempFileInUseTest.Leftovers*'

# Bodies past their Content-Length, and lengths that are not numbers (src/http).
fault http-excess-unseen src/http/posix/curl_stack.cpp \
  's/t\.excess = platform::streamHasUnreadBytes/(void)platform::streamHasUnreadBytes/; s/^    t->excess = true;/    (void)0;/' \
  http_client_test '*AnnouncedLength*'
fault http-bad-length-openssl src/http/openssl_stack.cpp \
  's/          tamanhoRuim = true;/          tamanhoRuim = false;/' \
  http_client_test '*AnnouncedLength*'
fault download-excess-unseen src/http/posix/curl_stack.cpp \
  's/t\.excess = platform::streamHasUnreadBytes/(void)platform::streamHasUnreadBytes/; s/^    t->excess = true;/    (void)0;/' \
  fileserver_sim_test '*DownloadErrors*'
# Memo texts converted once (src/fileserver/qlType.cpp).
fault memo-text-raw src/fileserver/qlType.cpp \
  's/return Tvar::ansiStr\(platform::utf8ToAnsi\(v\.s\)\);/return Tvar::ansiStr(v.s);/' \
  fileserver_unit_test 'Tvar.NonAsciiTextsAreConvertedOnce'
# Day credentials against known answers; the error object of a refused connection.
fault credentials-wrong-bytes src/fileserver/rpc.Credentials.cpp \
  's/digits\(mac \+ 8, 8\)/digits(mac + 16, 8)/' \
  fileserver_unit_test 'RpcCredentials.KnownAnswers'
fault connect-error-not-kept src/fileserver/dss.Cliente.cpp \
  's/^    FError->setErroCompleto\(e\.what\(\), prec\.ip/    if (false) FError->setErroCompleto(e.what(), prec.ip/' \
  fileserver_sim_test '*WrongCredentials*'
# Discovery: servers capped by id, the left-out said, refused replies named, server
# texts escaped (src/installer, src/app/tn.util.cpp).
fault discovery-cap-by-text src/installer/tn.Cfg.Procura.cpp \
  's/if \(std::find\(ids\.begin\(\), ids\.end\(\), r\.id\) == ids\.end\(\)\) \{/if (true) {/' \
  installer_procura_test '*RepliesAreCappedByDistinctServers'
fault discovery-left-out-silent src/installer/tn.Cfg.Procura.cpp \
  's/\+\+FintForaDoLimite;/;/' \
  installer_autonomo_test '*ThreeHundredServers*'
fault discovery-refusal-unnamed src/installer/tn.Cfg.Procura.cpp \
  's/anotaRecusa\(motivoRecusa\(jo, r\)\);/;/' \
  installer_autonomo_test '*ARefusedReply*'
fault unattended-raw-texts src/installer/tn.Autonomo.cpp \
  's/text::escapeControls\(s\)/s/' \
  installer_autonomo_test '*ARefusedReply*'
fault log-raw-texts src/app/tn.util.cpp \
  's/text::escapeControls\(pstrMsg\)/pstrMsg/' \
  installer_autonomo_test '*ARefusedReply*'
# Archives: our formats only, no unfinished file, listing through the library route
# (src/util/ql7zip*).
fault archive-all-formats src/util/ql7zip.libarchive.cpp \
  's/^  archive_read_support_format_tar\(a\.get\(\)\);/  archive_read_support_format_all(a.get());/' \
  util_ql7zip_test '*DamagedAndEmptyArchives'
fault archive-unfinished-kept src/util/sevenzip/ql7zip.interface.cpp \
  's/^  ex->descartaInacabado\(\);/  (void)0;/' \
  util_ql7zip_test '*Passwords'
fault archive-list-no-fallback src/util/ql7zip.cpp \
  's/ql7zip_detail::bibliotecaLista\(pstrArquivo, pstrSenha, r\);/throw Falha(kErroAbrir, "x");/' \
  util_ql7zip_test '*LibraryRoute'
# Settings layers, the self-update setting, the package's steps and the common
# folder's group.
fault settings-central-over-local src/util/deploy.settings.cpp \
  's/^    readFileLocked\(platform::centralSettingsFile\(\)\);$//' \
  util_settings_test 'SettingsTest.TheFileBeside*'
fault autoupdate-setting-ignored src/cloud/tn.Vovoruva.cpp \
  's/if \(!deploy::settingFlag\(deploy::kAutoUpdate, true\)\) return nullptr;//' \
  cloud_services_test 'AutoUpdateTest.NauOrTheSettingOff*'
fault group-folder-world-writable src/platform/posix/central.cpp \
  's/mode = 02775;/mode = 02777;/' \
  app_pacote_test 'Pacote.OnlyMembers*'
fault group-follows-links src/platform/posix/central.cpp \
  's/O_RDONLY \| O_NOFOLLOW \| O_NONBLOCK/O_RDONLY | O_NONBLOCK/' \
  app_pacote_test 'Pacote.OnlyMembers*'
fault group-outsider-not-told src/util/qon.lib.Arquivo.pasta.cpp \
  's/if \(platform::currentUserInGroup\(\*g\)\) return "";/return "";/' \
  app_pacote_test 'Pacote.OnlyMembers*'
fault package-remove-keeps-7za src/app/tarnis.pacote.cpp \
  's/lDll::kDll7z, lDll::kDll7z18,/lDll::kDll7z18,/' \
  app_pacote_test 'Pacote.PlacesOnlyWhenNewer*'
fault package-place-always src/app/tarnis.pacote.cpp \
  's/^  if \(!instalaExecutavel\(exe, alvo, erro\)\) \{/  platform::removeFile(alvo);\n  if (!instalaExecutavel(exe, alvo, erro)) {/' \
  app_pacote_test 'Pacote.PlacesOnlyWhenNewer*'
fault group-new-files-not-group-writable src/app/tarnis.cpp \
  's/if \(!lws::grupoPastaComum\(\).empty\(\)\) platform::allowGroupWriteOnNewFiles\(\);//' \
  app_pacote_test 'Pacote.AMemberOfTheGroup*'
fault everyone-grant-follows-links src/platform/posix/files.cpp \
  's/O_RDONLY \| O_NOFOLLOW \| O_NONBLOCK \| O_CLOEXEC/O_RDONLY | O_NONBLOCK | O_CLOEXEC/' \
  platform_test 'Files.EveryoneFullControlNeverFollowsALink'
fault seed-wrong-section src/app/tarnis.pacote.cpp \
  's/"quillet.interno", "host"/"quillet.internet", "host"/' \
  app_pacote_test 'Pacote.TheSeed*'

# The worker thread (src/util/lib.Thread.cpp): waits and cancels on tasks that ended,
# failed or were cancelled.
fault thread-wait-misses-failure src/util/lib.Thread.cpp \
  's/if \(s == 2 \|\| s == 4\) return true;/if (s == 4) return true;/' \
  util_thread_test 'ThreadTest.Wait*'
fault thread-cancel-of-failed src/util/lib.Thread.cpp \
  's/if \(s == 2 \|\| s == 3 \|\| s == 4\) return false;/if (s == 3 || s == 4) return false;/' \
  util_thread_test 'ThreadTest.Wait*'
fault thread-cancel-of-finished src/util/lib.Thread.cpp \
  's/if \(s == 2 \|\| s == 3 \|\| s == 4\) return false;/if (s == 2 || s == 3) return false;/' \
  util_thread_test 'ThreadTest.Wait*'
fault thread-cancel-of-cancelled src/util/lib.Thread.cpp \
  's/if \(s == 2 \|\| s == 3 \|\| s == 4\) return false;/if (s == 2 || s == 4) return false;/' \
  util_thread_test 'ThreadTest.Wait*'
fault thread-stop-request-unseen src/util/lib.Thread.cpp \
  's/return FbolTerminated.load\(\) \|\| s == 2/return s == 2/' \
  util_thread_test 'ThreadTest.Wait*'
fault thread-canceled-on-any-stop src/util/lib.Thread.cpp \
  's/return FbolTerminated.load\(\) && Fstatus.load\(\) == 3;/return FbolTerminated.load();/' \
  util_thread_test 'ThreadTest.Wait*'
fault thread-unknown-error-text src/util/lib.Thread.cpp \
  's/msg = "Erro desconhecido na thread.";/msg = "";/' \
  util_thread_test 'ThreadTest.Wait*'

# The window's control model (src/ui/controls.cpp): hidden and disabled controls and
# their groups, the digits-only fields, the form and the bar.
fault controls-enabled-ignores-group src/ui/controls.cpp \
  '/^bool Control::isEnabled/,/^\}/s/c = c->parent_\)/c = nullptr)/' \
  ui_model_test 'Controls.*'
fault controls-showing-ignores-group src/ui/controls.cpp \
  '/^bool Control::isShowing/,/^\}/s/c = c->parent_\)/c = nullptr)/' \
  ui_model_test 'Controls.*'
fault controls-hidden-check-box-clicks src/ui/controls.cpp \
  's/if \(isEnabled\(\) && isShowing\(\)\) setChecked\(!checked_\);/if (isEnabled()) setChecked(!checked_);/' \
  ui_model_test 'Controls.*'
fault controls-disabled-button-clicks src/ui/controls.cpp \
  's/if \(!isEnabled\(\) \|\| !isShowing\(\) \|\| !onClick\) return false;/if (!isShowing() || !onClick) return false;/' \
  ui_model_test 'Controls.*'
fault controls-digits-without-nine src/ui/controls.cpp \
  "s/ch >= '0' && ch <= '9'/ch >= '0' \&\& ch < '9'/" \
  ui_model_test 'Controls.*'
fault controls-digits-any-one src/ui/controls.cpp \
  's/!std::all_of\(t.begin\(\), t.end\(\)/!std::any_of(t.begin(), t.end()/' \
  ui_model_test 'Controls.*'
fault controls-form-starts-shown src/ui/controls.cpp \
  's/^  setVisible\(false\);$//' \
  ui_model_test 'Controls.*'
fault controls-bar-unclamped src/ui/controls.cpp \
  's/int np = std::clamp\(p, min_, max_\);/int np = p;/' \
  ui_model_test 'Controls.*'
fault controls-bar-max-keeps-position src/ui/controls.cpp \
  's/^  position_ = std::clamp\(position_, min_, max_\);$//' \
  ui_model_test 'Controls.*'

# The self-update's helpers (src/cloud/jwt.util.cpp, src/cloud/greshSVovoruvaW.cliente.cpp):
# the MD5 text, the token and its keys, the published hash.
fault md5-lower-f src/cloud/jwt.util.cpp \
  "s/if \(c >= 'a' && c <= 'f'\)/if (c >= 'a' \&\& c <= 'e')/" \
  cloud_http_test 'CloudTest.DigestsAndTokens*'
fault md5-file-whole-block src/cloud/jwt.util.cpp \
  's/md.update\(buf.data\(\), static_cast<std::size_t>\(n\)\);/md.update(buf.data(), buf.size());/' \
  cloud_http_test 'CloudTest.DigestsAndTokens*'
fault md5-file-unreadable-keeps-text src/cloud/jwt.util.cpp \
  's/^  pstrMD5.clear\(\);$//' \
  cloud_http_test 'CloudTest.DigestsAndTokens*'
fault token-default-expiry src/cloud/jwt.util.cpp \
  's/if \(pintExpira == 0\) pintExpira = 180;/if (pintExpira == 0) pintExpira = 18;/' \
  cloud_http_test 'CloudTest.DigestsAndTokens*'
fault token-key-untrimmed src/cloud/jwt.util.cpp \
  's/std::string chave = text::trim\(pstrKey, text::kControlsAndSpace\);/std::string chave = pstrKey;/' \
  cloud_http_test 'CloudTest.DigestsAndTokens*'
fault token-signature-separator src/cloud/jwt.util.cpp \
  's/pstrSubject \+ ":" \+ pstrProva/pstrSubject + pstrProva/' \
  cloud_http_test 'CloudTest.DigestsAndTokens*'
fault keys-without-hmac src/cloud/jwt.util.cpp \
  's/ &&\s*$/ ||/' \
  cloud_http_test 'CloudTest.DigestsAndTokens*'
fault published-hash-case-kept src/cloud/greshSVovoruvaW.cliente.cpp \
  's/precDados.md5 = text::upper\(json::toStr\(o, "h"\)\);/precDados.md5 = json::toStr(o, "h");/' \
  cloud_services_test 'AtualizacaoTest.*'
fault downloaded-hash-case-sensitive src/cloud/greshSVovoruvaW.cliente.cpp \
  's/!text::iequals\(md5, precDados.md5\)/md5 != precDados.md5/' \
  cloud_services_test 'AtualizacaoTest.DownloadOverHttpAndHttps*'

# The log's size cap and readable sizes (src/util/qon.lib.Log.cpp,
# src/util/qon.lib.Log.Thread.cpp).
fault log-size-bytes-up-to-1024 src/util/qon.lib.Log.cpp \
  's/if \(bytes < 1024\) return/if (bytes <= 1024) return/' \
  util_log_test 'LogSizes.*'
fault log-size-no-terabytes src/util/qon.lib.Log.cpp \
  's/while \(v >= 1024.0 && u < 3\)/while (v >= 1024.0 \&\& u < 2)/' \
  util_log_test 'LogSizes.*'
fault log-size-decimal-point src/util/qon.lib.Log.cpp \
  "s/if \(c == '.'\) c = ',';//" \
  util_log_test 'LogSizes.*'
fault log-size-one-decimal src/util/qon.lib.Log.cpp \
  's/"%.2f %s"/"%.1f %s"/' \
  util_log_test 'LogSizes.*'
fault log-cap-decimal-megabytes src/util/qon.lib.Log.Thread.cpp \
  's/\*tamanho \/ 1048576u </*tamanho \/ 1000000u </' \
  util_log_test 'WriterTest.TheCaps*'
fault log-cap-at-the-limit-stays src/util/qon.lib.Log.Thread.cpp \
  's/\*tamanho \/ 1048576u < static_cast/*tamanho \/ 1048576u <= static_cast/' \
  util_log_test 'WriterTest.TheCaps*'
fault log-cap-zero-rotates src/util/qon.lib.Log.Thread.cpp \
  's/if \(maxMB > 0 && platform::fileExists\(arq\)\)/if (maxMB >= 0 \&\& platform::fileExists(arq))/' \
  util_log_test 'WriterTest.TheCaps*'
fault log-cap-negative-kept src/util/qon.lib.Log.Thread.cpp \
  's/FintLogMaxMB = pintTamanhoMaximoLogMB < 0 \? 0 : pintTamanhoMaximoLogMB;/FintLogMaxMB = pintTamanhoMaximoLogMB < 0 ? 1 : pintTamanhoMaximoLogMB;/' \
  util_log_test 'WriterTest.TheCaps*'
fault log-old-name src/util/qon.lib.Log.Thread.cpp \
  's/return pstrArqLog \+ ".old";/return pstrArqLog + ".bak";/' \
  util_log_test 'WriterTest.*'

# The port probes (src/net/lib.Telnet.cpp) and the address rules
# (src/util/lib.ip.nativo.cpp).
fault probe-negative-port src/net/lib.Telnet.cpp \
  's/if \(porta < 0 \|\| porta > 65535\)/if (porta > 65535)/' \
  net_telnet_test 'TelnetTest.PortRules'
fault probe-port-zero-invalid src/net/lib.Telnet.cpp \
  's/if \(porta < 0 \|\| porta > 65535\)/if (porta <= 0 || porta > 65535)/' \
  net_telnet_test 'TelnetTest.PortRules'
fault probe-port-65536 src/net/lib.Telnet.cpp \
  's/porta > 65535\)/porta > 65536)/' \
  net_telnet_test 'TelnetTest.PortRules'
fault probe-sock-wants-ssh src/net/lib.Telnet.cpp \
  's/return testaPorta\(pstrIp, pintPorta, ppntstrErro, pintTimeOut\);/return testaPortaSSH(pstrIp, pintPorta, ppntstrErro, pintTimeOut);/' \
  net_telnet_test 'TelnetTest.PortRules'
fault probe-byte-128-kept src/net/lib.Telnet.cpp \
  's/c < 0x80 \?/c <= 0x80 ?/' \
  net_telnet_test 'TelnetTest.SshProbe*'
fault probe-short-greeting-line src/net/lib.Telnet.cpp \
  's/kMaxLinha = 1024;/kMaxLinha = 200;/' \
  net_telnet_test 'TelnetTest.SshProbe*'
fault probe-long-greeting-line src/net/lib.Telnet.cpp \
  's/kMaxLinha = 1024;/kMaxLinha = 2048;/' \
  net_telnet_test 'TelnetTest.SshProbe*'
fault ip-private-172-upper src/util/lib.ip.nativo.cpp \
  's/p\[1\] <= 31;/p[1] < 31;/' \
  util_sistema_test 'SistemaTest.AddressTests'
fault ip-private-172-lower src/util/lib.ip.nativo.cpp \
  's/p\[1\] >= 16 &&/p[1] > 16 \&\&/' \
  util_sistema_test 'SistemaTest.AddressTests'
fault ip-link-local-wide src/util/lib.ip.nativo.cpp \
  's/p\[0\] == 169 && p\[1\] == 254/p[0] == 169 \&\& p[1] >= 254/' \
  util_sistema_test 'SistemaTest.AddressTests'
fault ip-four-digit-part src/util/lib.ip.nativo.cpp \
  's/pos - start < 3\)/pos - start < 4)/' \
  util_sistema_test 'SistemaTest.AddressTests'
fault ip-loopback-net-wide src/util/lib.ip.nativo.cpp \
  's/if \(p\[0\] == 10 \|\| p\[0\] == 127\) return true;/if (p[0] == 10 || p[0] >= 127) return true;/' \
  util_sistema_test 'SistemaTest.AddressTests'

# Tagged values (src/fileserver/qlType.cpp): dates, times of day and the text
# conversions at their edges; the port map (src/fileserver/kelm.dsc.cpp).
fault tvar-date-floor src/fileserver/qlType.cpp \
  's/v->varDta = std::trunc\(p\);/v->varDta = std::floor(p);/' \
  fileserver_unit_test 'Tvar.DateTime*'
fault tvar-time-of-negative-date src/fileserver/qlType.cpp \
  's/double frac = std::fabs\(p - std::trunc\(p\)\);/double frac = p - std::trunc(p);/' \
  fileserver_unit_test 'Tvar.DateTime*'
fault tvar-time-truncated src/fileserver/qlType.cpp \
  's/double ms = std::round\(frac \* 86400000.0\);/double ms = std::floor(frac * 86400000.0);/' \
  fileserver_unit_test 'Tvar.DateTime*'
fault tvar-february-as-next-year src/fileserver/qlType.cpp \
  's/yy -= mo <= 2;/yy -= mo < 2;/' \
  fileserver_unit_test 'Tvar.DateTime*'
fault tvar-last-high-surrogate src/fileserver/qlType.cpp \
  's/if \(c >= 0xD800 && c <= 0xDBFF && i \+ 1/if (c >= 0xD800 \&\& c < 0xDBFF \&\& i + 1/' \
  fileserver_unit_test 'Tvar.TextConversion*'
fault tvar-lone-surrogate-kept src/fileserver/qlType.cpp \
  's/\} else if \(c >= 0xD800 && c <= 0xDFFF\) \{/} else if (c >= 0xD800 \&\& c <= 0xDBFF) {/' \
  fileserver_unit_test 'Tvar.TextConversion*'
fault tvar-first-astral-in-one-unit src/fileserver/qlType.cpp \
  's/if \(c >= 0x10000\) \{/if (c > 0x10000) {/' \
  fileserver_unit_test 'Tvar.TextConversion*'
fault tvar-cut-sequence-read-past src/fileserver/qlType.cpp \
  's/\(b & 0xE0\) == 0xC0 && i \+ 1 < s.size\(\)/(b \& 0xE0) == 0xC0 \&\& i < s.size()/' \
  fileserver_unit_test 'Tvar.TextConversion*'
fault portmap-negative-sms src/fileserver/kelm.dsc.cpp \
  's/if \(sms > 0\) ini->scSMS\(\).c.http = sms;/if (sms != 0) ini->scSMS().c.http = sms;/' \
  fileserver_sim_test '*KelmDscTest.PortMap*'
fault portmap-printer-by-name-kept src/fileserver/kelm.dsc.cpp \
  's/if \(imp.empty\(\) \|\| lIPn::ipOuHostLocal\(imp, imp\)\)/if (imp.empty() || lIPn::ipLocal(true, imp))/' \
  fileserver_sim_test '*KelmDscTest.PortMap*'
fault portmap-printer-untrimmed src/fileserver/kelm.dsc.cpp \
  's/ini->servImp\(\).ip = text::trim\(json::toStr\(m, "servImp.ip", "127.0.0.1"\), text::kBlanksAndBreaks\);/ini->servImp().ip = json::toStr(m, "servImp.ip", "127.0.0.1");/' \
  fileserver_sim_test '*KelmDscTest.PortMap*'

# The HTTP layer (src/http): the body cap of both stacks at its edge, its default, and
# the URL rules.
fault http-native-cap-at-edge src/http/posix/curl_stack.cpp \
  's/if \(res.body.size\(\) \+ n > t->maxBody\) \{/if (res.body.size() + n >= t->maxBody) {/' \
  http_client_test 'Stacks/StackTest.TheBodyCapsEdge/Native'
fault http-openssl-cap-at-edge src/http/stack_driver.cpp \
  's/\} else if \(res.body.size\(\) \+ n > opt.maxBodyBytes\) \{/} else if (res.body.size() + n >= opt.maxBodyBytes) {/' \
  http_client_test 'Stacks/StackTest.TheBodyCapsEdge/OpenSSL'
fault http-default-cap-decimal src/http/client.h \
  's/kDefaultMaxBody = 8u << 20;/kDefaultMaxBody = 8000000u;/' \
  http_client_test 'Stacks/StackTest.TheBodyCapsEdge/*'
fault url-port-65536 src/http/client.cpp \
  's/if \(n < 1 \|\| n > 65535\) return false;/if (n < 1 || n > 65536) return false;/' \
  http_client_test 'Url.*'
fault url-port-zero src/http/client.cpp \
  's/if \(n < 1 \|\| n > 65535\) return false;/if (n < 0 || n > 65535) return false;/' \
  http_client_test 'Url.*'
fault url-port-six-digits src/http/client.cpp \
  's/if \(porta.size\(\) > 5\) return false;/if (porta.size() > 6) return false;/' \
  http_client_test 'Url.*'
fault url-https-default-port src/http/client.cpp \
  's/purl.port = purl.scheme == "https" \? 443 : 80;/purl.port = 80;/' \
  http_client_test 'Url.*'
fault url-scheme-case src/http/client.cpp \
  's/purl.scheme = text::lower\(u.substr\(0, p\)\);/purl.scheme = u.substr(0, p);/' \
  http_client_test 'Url.*'

# Archive entries and links (src/util/ql7zip.cpp): the name rules and how far a link's
# target may climb.
fault zip-link-climbs-one-more src/util/ql7zip.cpp \
  's/if \(--nivel < 0\) return false;/if (--nivel < -1) return false;/' \
  util_ql7zip_test 'Ql7zipNames.*'
fault zip-link-absolute src/util/ql7zip.cpp \
  "s/if \(pstrAlvo.empty\(\) \|\| pstrAlvo\[0\] == '\/' \|\| pstrAlvo\[0\] == '\\\\\\\\'\) return false;/if (pstrAlvo.empty()) return false;/" \
  util_ql7zip_test 'Ql7zipNames.*'
fault zip-link-drive src/util/ql7zip.cpp \
  "s/if \(pstrAlvo.size\(\) >= 2 && pstrAlvo\[1\] == ':'\) return false;//" \
  util_ql7zip_test 'Ql7zipNames.*'
fault zip-link-depth-by-backslash src/util/ql7zip.cpp \
  "s/std::count\(pstrNome.begin\(\), pstrNome.end\(\), '\/'\)/std::count(pstrNome.begin(), pstrNome.end(), '\\\\\\\\')/" \
  util_ql7zip_test 'Ql7zipNames.*'
fault zip-link-dot-goes-down src/util/ql7zip.cpp \
  '/^bool alvoLinkSeguro/,/^\}/s/\} else if \(!parte.empty\(\) && parte != "."\) \{/} else if (!parte.empty()) {/' \
  util_ql7zip_test 'Ql7zipNames.*'
fault zip-link-backslash-not-a-separator src/util/ql7zip.cpp \
  '/^bool alvoLinkSeguro/,/^\}/s/size_t fim = pstrAlvo.find_first_of\("\/\\\\"/size_t fim = pstrAlvo.find_first_of("\/"/' \
  util_ql7zip_test 'Ql7zipNames.*'
fault zip-name-drive-any-char src/util/ql7zip.cpp \
  's/if \(pstrNome.size\(\) >= 2 && pstrNome\[1\] == .:. &&$/if (pstrNome.size() >= 2 \&\& pstrNome[1] == '"':'"') return false; if (false \&\&/' \
  util_ql7zip_test 'Ql7zipNames.*'
fault zip-name-nul-accepted src/util/ql7zip.cpp \
  "s/if \(pstrNome.find\('\\\\0'\) != std::string::npos\) return false;//" \
  util_ql7zip_test 'Ql7zipNames.*'

# The shared updater's version rule (src/installer/tn.Cfg.Instala.cpp).
fault shared-updater-tie-takes-the-later src/installer/tn.Cfg.Instala.cpp \
  's/if \(v > intVersaoMelhor\) \{/if (v >= intVersaoMelhor) {/' \
  installer_instala_test 'Instala.TheSharedUpdater*'
fault shared-updater-best-not-kept src/installer/tn.Cfg.Instala.cpp \
  's/^            intVersaoMelhor = v;$//' \
  installer_instala_test 'Instala.TheSharedUpdater*'

# The discovery order for contract users (src/installer/tn.Cfg.Procura.cpp).
fault discovery-directory-before-sweep src/installer/tn.Cfg.Procura.cpp \
  's/std::make_unique<UdpSweepSource>/std::make_unique<ContractDirectorySource>/;t;s/std::make_unique<ContractDirectorySource>/std::make_unique<UdpSweepSource>/' \
  installer_procura_test 'Procura.*'
fault discovery-goes-on-after-a-find src/installer/tn.Cfg.Procura.cpp \
  '/if \(r == installer::DiscoverySource::Outcome::Found\) \{/,/^    \}/s/^      break;$//' \
  installer_procura_test 'Procura.*'
fault discovery-directory-for-everyone src/installer/tn.Cfg.Procura.cpp \
  's/if \(!b.contrato \|\| j.cancelando\(\)\) return Outcome::NotFound;/if (j.cancelando()) return Outcome::NotFound;/' \
  installer_procura_test 'Procura.*'
fault discovery-contract-in-manual-mode src/installer/tn.Cfg.Procura.cpp \
  's/busca.contrato = !modoManual\(\) && isUsuarioContrato\(\);/busca.contrato = isUsuarioContrato();/' \
  installer_procura_test 'Procura.*'
fault discovery-contract-keeps-internet src/installer/tn.Cfg.Procura.cpp \
  's/if \(busca.contrato && FrecEntrada.internet\) \{/if (false) {/' \
  installer_procura_test 'Procura.*'

# A move onto another file system (src/util/qon.lib.Arquivo.cpp) copies beside the
# destination; the download's failed move names the system's reason.
fault move-cross-device-plain src/util/qon.lib.Arquivo.cpp \
  's/  if \(e.isCrossDevice\(\)\)$/  if (false)/' \
  fileserver_sim_test 'Transports/KelmToolTest.DownloadOntoAnotherFileSystem/*'

# Installations of one server at once (src/app/tn.util.Executavel.cpp,
# src/installer/tn.Cfg.Instala.cpp): the other's locks are waited for, and an updater
# already holding the same file counts as placed.
fault placement-lock-not-waited src/app/tn.util.Executavel.cpp \
  's/if \(!e.isBusy\(\) \|\| pintEsperaMs <= 0/if (true/' \
  app_comando_test 'Comando.Eight*'
fault placement-same-content-ignored src/app/tn.util.Executavel.cpp \
  's/pbolMesmo = true;/pbolMesmo = false;/' \
  installer_autonomo_test 'Autonomo.AnotherInstallations*'
fault config-lock-not-waited src/installer/tn.Cfg.Instala.cpp \
  's/if \(!pErro.isBusy\(\) \|\| Relogio::now\(\) >= fim\) return false;/return false;/' \
  installer_autonomo_test 'Autonomo.AnotherInstallations*'

# What killed runs left (the INI saves, the download folder, the launchers, the seed,
# temporaries of temporaries), and the seed after an unattended run.
fault leftover-config-kept src/installer/tn.Cfg.Instala.cpp \
  's/  qlArq::apagaTemporarios\(S\);//' installer_autonomo_test 'Autonomo.WhatKilled*'
fault leftover-downloads-kept src/fileserver/kelm.dsc.cpp \
  's/  apagaDownloadsInterrompidos\(dirTempDown\(\)\);//' installer_autonomo_test 'Autonomo.WhatKilled*'
fault leftover-launcher-kept src/util/lib.shortcut.cpp \
  's/  qlArq::apagaTemporarios\(spec.linkPath\);.*//' installer_autonomo_test 'Autonomo.WhatKilled*'
fault leftover-seed-kept src/installer/tn.Cfg.Procura.cpp \
  's/  qlArq::apagaTemporarios\(ini\);//' installer_autonomo_test 'Autonomo.WhatKilled*'
fault leftover-nested-kept src/util/qon.lib.Arquivo.cpp \
  's/for \(int nivel = 0; nivel < 3;/for (int nivel = 0; nivel < 1;/' \
  installer_autonomo_test 'Autonomo.WhatKilled*'
fault self-update-temp-unnamed src/cloud/greshSVovoruvaW.cliente.cpp \
  's/temp = qlArq::nomeTemporario\(dir \+ platform::extractFileName\(pstrDestino\)\);/temp = dir + qlArq::nomeTemporario("").substr(1);/' \
  cloud_services_test 'AutoUpdateTest.StopEvent*'
fault killed-download-kept src/fileserver/kelm.dsc.cpp \
  's/  apagaDownloadsInterrompidos\(dirTempDown\(\)\);//' app_comando_test 'Comando.WhatAKilled*'
fault killed-download-unnamed src/installer/tn.Cfg.Instala.cpp \
  's/util::TempFileInUse tmp\(qlArq::nomeTemporario\(FstrArqNovo\), kTentativasTemp, kEsperaTempMs\);/util::TempFileInUse tmp(FstrDirNovo + "quillet-" + nomeAleatorio() + ".exe", kTentativasTemp, kEsperaTempMs);/' \
  app_comando_test 'Comando.WhatAKilled*'
fault seed-left-rewritten src/installer/tn.Autonomo.cpp \
  's/  semente.termina\(instalado\);//' installer_autonomo_test 'Autonomo.TheSeed*'

# Texts: tn.json replaced by a folder (src/installer/tn.ArqUsuario.cpp) and a full disk
# under the configuration (src/installer/tn.Cfg.Instala.cpp).
fault users-file-folder-unnamed src/installer/tn.ArqUsuario.cpp \
  's/if \(platform::pathExists\(arq\) && !platform::fileExists\(arq\)\)/if (false)/' \
  installer_autonomo_test 'Autonomo.EachFailure*'
fault config-full-disk-unnamed src/installer/tn.Cfg.Instala.cpp \
  's/\(e.ok\(\) \? std::string\(\) : ". " \+ e.message\(\)\)/std::string()/' \
  app_comando_test 'Comando.AFullDisk*'

# ---------------------------------------------------------------- the run
if [ "$list_only" = 1 ]; then
  for i in "${!ids[@]}"; do printf '%-28s %-40s %s\n' "${ids[$i]}" "${files[$i]}" "${programs[$i]}"; done
  exit 0
fi

echo "copying the tree to $work"
mkdir -p "$work"
# The files git would see (tracked, and new ones not ignored), with their times kept,
# so that a later run rebuilds only what changed since.
rm -rf "$work/src"
mkdir -p "$work/src"
(cd "$here" && git ls-files -co --exclude-standard -z |
  tar -cf - --null --no-recursion --ignore-failed-read -T -) | tar -C "$work/src" -xf - || exit 2
# The copy keeps the tree's times, which can be older than objects an earlier run built
# from a planted version of a file (the last fault of a run is put back without a
# build, an interrupted run leaves its fault in place): every file of the table is made
# newer, so its objects are built again from what the tree holds.
for f in "${files[@]}"; do [ -f "$work/src/$f" ] && touch "$work/src/$f"; done
if [ ! -f "$work/build/build.ninja" ]; then
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >"$work/configure.log" 2>&1 || { echo "configure failed: $work/configure.log"; exit 2; }
fi

wanted() {
  [ ${#chosen[@]} -eq 0 ] && return 0
  local c
  for c in "${chosen[@]}"; do [ "$c" = "$1" ] && return 0; done
  return 1
}

# The entries of bin/ (path, kind, size, time of change), one a line.
listing() { (cd "$work/build/bin" && find . -printf '%P %y %s %T@\n' | sort); }

# Runs a program with its filter in a clean state; its exit code. Afterwards bin/ holds
# what the build made again (what the run changed there is named in the log).
run_clean() {
  local prog="$1" filter="$2" log="$3" rc
  listing >"$work/bin.before"
  rm -rf "$work/tmp" && mkdir -p "$work/tmp"
  # Through a shell of its own, so that a crash is reported in the log, not here.
  TMPDIR="$work/tmp" timeout 900 bash -c '"$0" --gtest_filter="$1"; exit $?' \
    "$work/build/bin/$prog" "$filter" >>"$log" 2>&1
  rc=$?
  listing >"$work/bin.after"
  if ! cmp -s "$work/bin.before" "$work/bin.after"; then
    echo "the run changed bin/ (added +, changed or removed -):" >>"$log"
    diff "$work/bin.before" "$work/bin.after" | sed -n 's/^> /+ /p; s/^< /- /p' >>"$log"
    # Added entries go; changed or removed outputs are made again below.
    local p
    comm -13 <(cut -d' ' -f1 "$work/bin.before" | sort) <(cut -d' ' -f1 "$work/bin.after" | sort) |
      while read -r p; do [ -n "$p" ] && rm -rf "$work/build/bin/$p"; done
    comm -23 "$work/bin.before" "$work/bin.after" | cut -d' ' -f1 >"$work/bin.redo"
  else
    : >"$work/bin.redo"
  fi
  rm -rf "$work/tmp"
  return $rc
}

# Builds again the outputs of bin/ that a run changed or removed (with the tree as it is).
redo_outputs() {
  local p targets=()
  while read -r p; do
    [ -n "$p" ] || continue
    rm -rf "$work/build/bin/$p"
    targets+=("bin/$p")
  done <"$work/bin.redo"
  [ ${#targets[@]} -eq 0 ] || ninja -C "$work/build" -j4 "${targets[@]}" >/dev/null 2>&1
}

declare -A baseline=()
missed=()
for i in "${!ids[@]}"; do
  id="${ids[$i]}" file="$work/src/${files[$i]}" prog="${programs[$i]}"
  wanted "$id" || continue
  log="$work/$id.log"
  if [ ! -f "$file" ]; then
    echo "not applied  $id (no file ${files[$i]})"; missed+=("$id (not applied)"); continue
  fi
  # The program and filter on the unchanged tree, once.
  key="$prog ${filters[$i]}"
  if [ -z "${baseline[$key]:-}" ]; then
    blog="$work/unchanged.$prog.log"
    : >"$blog"
    if ! ninja -C "$work/build" -j4 "$prog" >>"$blog" 2>&1; then
      baseline[$key]="build fails unchanged, see $blog"
    elif run_clean "$prog" "${filters[$i]}" "$blog"; then
      baseline[$key]=passes
    else
      baseline[$key]="fails unchanged, see $blog"
    fi
    redo_outputs
  fi
  cp "$file" "$work/original"
  sed -E -e "${exprs[$i]}" "$work/original" >"$file"
  if cmp -s "$file" "$work/original"; then
    cat "$work/original" >"$file"
    echo "not applied  $id (the expression changes nothing in ${files[$i]})"
    missed+=("$id (not applied)"); continue
  fi
  : >"$work/bin.redo"
  if [ "${baseline[$key]}" != passes ]; then
    result="${baseline[$key]}"
  elif ! ninja -C "$work/build" -j4 "$prog" >"$log" 2>&1; then
    result="build failed"
  elif run_clean "$prog" "${filters[$i]}" "$log"; then
    result="NOT CAUGHT"
  else
    result="caught"
  fi
  # Put the file back with a new time stamp, so the next build sees the change.
  cat "$work/original" >"$file"
  redo_outputs
  printf '%-12s %s (%s, %s)\n' "$result" "$id" "${files[$i]}" "$prog"
  [ "$result" = caught ] || missed+=("$id ($result, see $log)")
done
rm -f "$work/original" "$work/bin.before" "$work/bin.after" "$work/bin.redo"

if [ ${#missed[@]} -eq 0 ]; then
  echo "every fault planted was caught"
  exit 0
fi
echo "faults no test caught:"
printf '  %s\n' "${missed[@]}"
exit 1
