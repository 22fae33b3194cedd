/*
 * Builds the Portuguese usage text and prints it, or the version, to a stream the caller chooses.
 * tarnisExecuta comes here right after parsing the command line and attaching the parent console,
 * and returns the result as the process exit code. The text is one constant, not derived from the
 * parser or from the exit code values, so a switch or code changed there must be changed here by
 * hand.
 */
#include "app/tarnis.ajuda.h"

#include "util/lib.estacao.h"
#include "util/qon.lib.Arquivo.h"

std::string textoAjuda() {
  // Adjacent literals join with nothing between them, so each line carries its own newline. The
  // exit codes stand in two columns, 0 to 3 on the left and 4 to 7 on the right, and wrapped text
  // continues within its own column: "-usuario sem direito)" belongs to code 2, not to 6. Pad by
  // visible characters, since accented letters take more than one byte in UTF-8.
  return "Uso: tarnis [opções]\n"
         "     tarnis -instalar [HOST:PORTA:ID[:NOME]]... [-iniciaQuillet] [-todosUsuarios]\n"
         "                      [-json] [-usuario NOME]\n"
         "\n"
         "Instalador da Estação: encontra o servidor da empresa, instala a estação para ele e\n"
         "inicia o Quillet. As opções começam por \"-\" ou \"/\" e valem em maiúsculas ou\n"
         "minúsculas.\n"
         "\n"
         "  -m            modo manual: a janela espera host, porta e id do servidor\n"
         "  -f            mostra a janela mesmo quando o usuário já tem instalação\n"
         "  -nudp         não procura servidores por UDP\n"
         "  -local        procura o servidor só neste computador\n"
         "  -rede         procura o servidor na rede local (mesmo com -local)\n"
         "  -de           usa a pasta do executável como pasta comum (e a passa ao Quillet)\n"
         "  -deAllDir     usa a pasta do executável como pasta comum\n"
         "  -l            grava o log de depuração ao lado do executável (.log)\n"
         "  -nau          não atualiza o próprio instalador em segundo plano\n"
         "  -openssl, -vpn  escolhas da conexão com os serviços na nuvem\n"
         "  -h, --help, /?  mostra este texto\n"
         "  --version     mostra a versão\n"
         "\n"
         "Instalação sem janela (administradores):\n"
         "  -instalar     instala os servidores indicados (HOST:PORTA:ID, um ou mais; NOME\n"
         "                opcional) ou, sem nenhum, o único servidor que a busca encontrar;\n"
         "                mostra o andamento na saída padrão e a falha na saída de erros\n"
         "  -iniciaQuillet  inicia o Quillet ao final da instalação sem janela\n"
         "  -todosUsuarios  cria o atalho da área de trabalho para todos os usuários\n"
         "  -json         termina com uma linha JSON: código, servidores instalados, causa\n"
         "  -usuario NOME  instala para o usuário NOME (só o administrador): a lista de\n"
         "                empresas e o atalho da área de trabalho desse usuário\n"
         "\n"
         "Códigos de saída da instalação sem janela:\n"
         "  0 instalação concluída        4 falha de conexão com o servidor\n"
         "  1 outra falha                 5 falha no download ou no hash do Quillet\n"
         "  2 parâmetro inválido (ou      6 falha ao criar ou gravar pasta ou arquivo\n"
         "    -usuario sem direito)\n"
         "  3 nenhum servidor encontrado  7 falha na configuração (erp.ini ou ajuste\n"
         "    (ou mais de um, ou o id      ausente, como \"dss.credencial.interna\")\n"
         "    indicado é de outro)\n"
         "\n"
         "Passos dos pacotes do sistema (administrador; nada mais acontece):\n"
         "  -instalarPastaComum\n"
         "                coloca este programa na pasta comum (se for mais novo que a\n"
         "                cópia de lá) e grava o atalho de reinstalação\n"
         "  -removerPastaComum\n"
         "                tira da pasta comum o programa, as bibliotecas e os atalhos que\n"
         "                ele colocou; ficam tn.json, erp.ini e as pastas dos servidores\n"
         "  -gravarSemente HOST:PORTA\n"
         "                grava o erp.ini da pasta comum com o servidor da rede local, de\n"
         "                onde a primeira execução de cada usuário o encontra\n"
         "\n"
         "Ajustes, cada um sobre o anterior: /etc/tarnis/tarnis.settings (no Windows, a chave\n"
         "HKLM\\Software\\Policies\\Vorkel\\Tarnis), tarnis.settings ao lado do programa e as\n"
         "variáveis TARNIS_SETTING_*. \"autoupdate = off\" desliga a atualização própria e\n"
         "\"common.folder.group = GRUPO\" reserva a pasta comum a um grupo.\n";
}

// Any action other than Versao prints the usage, so the caller must filter first, as tarnisExecuta
// does. The stream stays open and remains the caller's.
int respondeAjudaOuVersao(tnComando::Acao pacao, std::FILE* pout) {
  if (pacao == tnComando::Acao::Versao) {
    // The version is read from the installer's executable file at run time; an empty result prints
    // "tarnis (sem versão)" and still returns 0.
    const std::string v = qlArq::getFileVersion(getExeInstalador());
    std::fprintf(pout, "tarnis %s\n", v.empty() ? "(sem versão)" : v.c_str());
  } else {
    // The temporary string lives until this statement ends, so the pointer holds for the call.
    // fputs adds no newline; the text ends with its own.
    std::fputs(textoAjuda().c_str(), pout);
  }
  return 0;
}
