/*
 * Pins the English of a program whose texts are written in Portuguese. The Portuguese text is
 * itself the lookup key: translateAppText tries it as a whole phrase, then replaces the first
 * entry of an ordered fragment table that occurs in it, and for a language other than English
 * gives the text back unchanged. The arrays here repeat the expected table contents, so a change
 * to the tables has to be made in both places. Status codes, navigation labels, failures with
 * arguments and the parser of the table files are tested beside it.
 */
#include "l10n/app_localizations.h"
#include "l10n/app_text_tables.h"
#include "l10n/localized_text.h"
#include "l10n/status_label.h"
#include "core/errors/result.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <QtTest>

#include <stdexcept>

using namespace korvane;

namespace {

// Every whole phrase the program translates, in table order.
const char *const kExactKeys[] = {
    "Saldo a receber", "Por dívida", "Por cliente", "Sem produtos registados.",
    "Total dos produtos", "Ver itens", "Procurar atualizações", "Versão instalada",
    "Já tem a versão mais recente do Korvane.", "Sem atualizações",
    "Não foi possível procurar atualizações.", "Não foi possível instalar a atualização.",
    "Sugestões", "Escolher outra cor", "Usar esta cor", "Personalizar", "Liquidada",
    "Parcialmente liquidada", "Não liquidada", "Configurações", "Aparência", "Começar",
    "Não configurado", "Não definida", "Não existem itens disponíveis para editar.",
    "Quantidade disponível", "Código de barras", "Validade", "Preço", "Preço grossista",
    "Quantidade (milésimos)", "Quantidade milésimos", "Atenção ao stock", "Atenção às validades",
    "Informações gerais", "Manutenção", "Executar diagnóstico", "Versão da aplicação",
    "Versão do schema", "Período", "Mês", "Este mês", "Sáb", "Saídas", "Saídas de stock",
    "Entrada de stock", "Saída de stock", "Operações pendentes", "Nenhuma alteração pendente",
    "Transferências internas", "Sistema / AirPrint / PDF", "Página de teste",
    "Imprimir página de teste", "Copiar", "Português", "Moçambique",
    "Por segurança, será necessário confirmar a sua identidade com a biometria deste dispositivo.",
    "A alteração é aplicada imediatamente", "A contagem não pode ser negativa.",
    "O saldo inicial não pode ser negativo.", "Preencha os dados obrigatórios.",
    "Informe nome e preços válidos.", "Informe um nome e preços válidos.",
    "Informe código e quantidade válidos.", "A importação contém código de barras duplicado.",
    "A importação foi cancelada sem alterar os dados.", "A planilha está vazia.",
    "Esta quantidade será a primeira entrada de stock",
    "O troco será registrado como saída de dinheiro no caixa.", "Obrigado pela preferência!",
    "Crédito", "Cartão", "Salários", "Eletrónica", "Escritório", "Farmácia",
    "Utilizador não encontrado.", "Tipo de documento inválido.", "Transição de estado inválida.",
    "Não foi possível carregar os dados.", "Não foi possível comunicar com a impressora.",
    "Não foi possível imprimir o recibo.", "Não foi possível criar a empresa.",
    "Não foi possível criar o utilizador.", "Não foi possível alterar o PIN.",
    "Não foi possível atualizar o produto.", "Não foi possível arquivar o produto.",
    "Não foi possível salvar o produto.", "Não foi possível guardar a imagem.",
    "Não foi possível criar o backup.", "Não foi possível validar o backup.",
    "O arquivo de backup não existe.", "O backup está corrompido ou foi alterado.",
    "O backup não passou na verificação de integridade.", "Todos", "Favoritos",
    "Ainda não existem produtos favoritos.", "Ainda não existem marcas.",
    "Nenhum resultado encontrado.", "Nenhum registro válido.", "Validade não definida",
    "Validade próxima", "A impressão foi cancelada.", "Nenhum produto encontrado.", "Erro",
    "Pesquisar", "Nome ou código de barras", "Limpar pesquisa", "Stock dos produtos encontrados",
    "Abrir caixa", "Abrir ficha", "Abrir", "Acesso restrito", "Ações da notificação", "Arquivar",
    "Acesso restrito à pasta privada do aplicativo",
    "A indisponibilidade do Drive nunca bloqueia vendas.",
    "A verificação completa é executada apenas quando solicitada para não afetar as operações diárias.",
    "Adicionar imagem do produto", "Adicionar imagem", "Adicionar", "Ainda não existem backups.",
    "Ainda não existem categorias.", "Ainda não existem compras.", "Ainda não existem cotações.",
    "Ainda não existem despesas.", "Ainda não existem inventários.",
    "Ainda não existem movimentos.", "Ainda não existem pedidos de compra.",
    "Ainda não existem registros.", "Ainda não existem transferências.",
    "Ainda não existem vendas.", "Compra", "Venda", "Ajuste de entrada", "Ajuste de saída",
    "Transferência recebida", "Transferência expedida", "Devolução", "Produto danificado",
    "Produto vencido", "Stock inicial", "Produção", "Cancelamento", "Ainda não existem produtos",
    "Ajustar stock", "Ajustar", "Apenas administradores", "Apenas neste dispositivo",
    "Aplicar ajuste", "Aprovar", "Armazéns", "Ações rápidas",
    "Apenas neste dispositivo ou Google Drive", "Alterar imagem", "Atenção necessária",
    "Backup e restauração", "Backup", "Bem-vindo ao Korvane", "Alertas", "Apagar", "Armazém",
    "Buscar produto / Scanner", "Categoria", "Categoria pai", "Código", "Confirmar novo PIN",
    "Corredor", "Cópias", "Custo unitário", "Descrição", "Destino", "Digitalizar código", "Email",
    "Endereço", "Editar quantidade", "Favorito", "Fornecedor", "Impressora de recibos", "IP / host",
    "Largura térmica", "Marca", "Moeda", "Motivo obrigatório", "Nome", "Nome comercial",
    "Nome comercial *", "Nome do administrador", "Nome do perfil", "Nova quantidade", "Novo PIN",
    "Número do lote", "Operação", "Origem", "Percentual", "Perfil", "PIN opcional", "Porta",
    "Posição", "Prateleira", "Produto", "Quantidade", "Quantidade contada", "Razão social",
    "Registrar pagamento", "Rodapé dos recibos", "Saldo contado", "Saldo inicial",
    "Subtítulo da aplicação", "Tamanho", "Telefone", "Utilizador", "Validade (AAAA-MM-DD)", "Valor",
    "Ver como grelha", "Ver como lista", "Cadastre dois armazéns e um produto primeiro.",
    "Cadastre fornecedor e produto primeiro.", "Cadastre pelo menos um fornecedor e um produto.",
    "Cadastre produtos antes de criar etiquetas.", "Cadastre produtos para controlar o stock.",
    "Cadastre um cliente antes de vender a crédito.",
    "Cadastre um produto antes de criar o documento.", "Cadastre um produto e um armazém primeiro.",
    "Cancelar venda", "Cancelar venda?", "Cancelar", "Carregar dados de demonstração?", "Carregar",
    "Carregar catálogo e operações fictícias", "Carrinho", "Categoria principal", "Categorias",
    "Central de alertas", "Cliente da venda a crédito", "Compras", "Confirmar identidade",
    "Confirmar pagamento", "Confirmar", "Contagem física", "Continuar", "Controlar stock",
    "Controle de caixa", "Controle stock, vendas e compras sem depender da Internet.", "Cotação",
    "Cotações e orçamentos", "Criar e validar cópias locais", "Criar perfil", "Criar snapshot",
    "Criar transferência", "Criar", "Cópias locais verificadas", "Custo", "Códigos de barras",
    "Dados da empresa atualizados.", "Dados de demonstração prontos.", "Dados de demonstração",
    "Data", "Dados neste dispositivo", "Definir quantidade atual", "Definir quantidade",
    "Desconectar Google Drive?", "Desconectar", "Despesas", "Devolução parcial ou total",
    "Diagnóstico", "Digitalizar produto", "Digitalize ou selecione um produto", "Dividir pagamento",
    "Documento", "Editar produto", "Editar", "Edição segura", "Empresa",
    "Empresa, armazém ou utilizador não configurado.", "Entrar", "Enviar", "Esqueci o PIN",
    "Estado", "Estado do sistema", "Este código de barras já pertence a outro produto.",
    "Este produto não possui código de barras.", "Etiquetas de produtos", "Expedir", "Exportar CSV",
    "Exportar XLSX", "Fechar caixa", "Fechar", "Guardar alterações", "Guardar", "Histórico",
    "Imagem", "Importar Excel", "Importar produtos", "Impressão e recibos", "Imprimir etiquetas",
    "Informe um preço válido.", "Informe uma quantidade e um motivo válidos.",
    "Informe uma quantidade válida.", "Impostos configuráveis", "Iniciar inventário", "Iniciar",
    "Integridade, banco, backup e sync", "Inventário físico", "Inventário", "Itens",
    "Já existe um armazém com este código.", "Limpar", "Logotipo da empresa", "Lotes e validade",
    "Lotes e validades", "Lotes", "Mais opções", "Movimentos de stock", "Movimentos recentes",
    "Nenhum alerta ativo.", "Nenhum lote registrado.", "Nova categoria", "Nova cotação",
    "Nova taxa", "Nova transferência", "Nova", "Novo armazém", "Novo fornecedor", "Novo lote",
    "Novo pedido de compra", "Novo pedido", "Novo perfil", "Novo produto", "Novo utilizador",
    "Novo", "Não definido", "Não foi possível guardar o relatório.",
    "Não foi possível carregar a visão geral.", "Não possui permissão para esta operação.",
    "Não permitir", "Operações locais protegidas",
    "O documento deixará de aparecer na listagem, mas o registo histórico será preservado.",
    "Os dados locais serão preservados e a sincronização será interrompida.",
    "Os registos serão identificados como fictícios e não duplicam quando esta ação é repetida.",
    "Orçamento", "Os dados locais continuam seguros.", "Os seus dados locais continuam seguros.",
    "Pagamento", "Pagamentos", "Pedidos de compra", "Pedidos", "Pendente",
    "Perfil de impressão salvo.", "Perfil personalizado", "Permitir stock negativo", "Permitir",
    "Pesquisa global", "Ponto de Venda", "Por alocar", "Preço de venda", "Preço inclui imposto",
    "Preços, custos, códigos e regras de stock não são alterados neste formulário.", "Produtos",
    "Pré-visualizar e imprimir", "Receber compra", "Receber", "Recuperar acesso",
    "Recuperar da minha Conta Google", "Registrar despesa", "Registrar", "Relatórios",
    "Remover produto?", "Remover", "Repor no stock", "Restaurar arquivo", "Restaurar este backup?",
    "Restaurar", "SQLite é a fonte de verdade local",
    "Selecionar → Mapear colunas → Validar → Importar", "Saldo calculado pelos movimentos",
    "Salvar", "Selecionar Excel/XLSX", "Sem categoria", "Sem marca", "Sem vendas neste período.",
    "Sincronizar com Google Drive", "Sincronização", "Sobre", "Stock, preços e impostos",
    "Stock negativo", "Posição actual do stock", "Saldo por armazém", "Taxa", "Tentar novamente",
    "Terminar sessão", "Total", "Transferir", "Transferências", "Térmica ESC/POS por rede",
    "Usar biometria", "Uma falha do Drive nunca bloqueia vendas, compras ou stock.",
    "Use esta opção num dispositivo novo para baixar automaticamente os dados já sincronizados.",
    "Use + para cadastrar o primeiro produto.", "Utilizadores e permissões",
    "Utilizadores e segurança", "Variante adicionada.", "Variante", "Variantes", "Vendas",
    "Ver stock", "Visão geral", "Voltar ao início", "Voltar", "Mostrar", "Ocultar",
};

// Phrases whose English is fixed word for word.
struct TextPair {
    // Used both as the key to look up and as the text to translate, so it must match the program's
    // text to the letter, with its accents, marks and blanks.
    const char *portuguese;
    // In the fragment table a blank at either edge belongs to the text: " dias" gives " days", so
    // the words around it stay apart.
    const char *english;
};
// The rows with the same text on both sides, Email, Total and Backup, have a second use:
// everyPhraseHasEnglish takes them as the phrases that may stay unchanged. Two Portuguese phrases
// may share one English text, as "Inventário físico" and "Contagem física" do.
const TextPair kFixedEnglish[] = {
    {"Saldo a receber", "Balance due"},
    {"Atenção ao stock", "Stock attention"},
    {"Saídas", "Outflows"},
    {"Quantidade (milésimos)", "Quantity (thousandths)"},
    {"Quantidade milésimos", "Quantity in thousandths"},
    {"Erro", "Error"},
    {"Código", "Code"},
    {"Registrar", "Record"},
    {"Favorito", "Favourite"},
    {"Favoritos", "Favorites"},
    {"Central de alertas", "Alert centre"},
    {"Utilizador", "Username"},
    {"Perfil", "Role"},
    {"Perfil personalizado", "Custom role"},
    {"Inventário", "Inventory"},
    {"Inventário físico", "Physical stock count"},
    {"Contagem física", "Physical stock count"},
    {"Iniciar inventário", "Start stock count"},
    {"Ainda não existem inventários.", "There are no stock counts yet."},
    {"Orçamento", "Estimate"},
    {"Cotação", "Quote"},
    {"Cotações e orçamentos", "Quotes and estimates"},
    {"Lotes", "Batches"},
    {"Número do lote", "Batch number"},
    {"Nome comercial", "Trading name"},
    {"Razão social", "Legal name"},
    {"Por alocar", "Unallocated"},
    {"Corredor", "Aisle"},
    {"Taxa", "Tax rate"},
    {"Nova taxa", "New tax rate"},
    {"Stock inicial", "Opening stock"},
    {"Controlar stock", "Manage inventory"},
    {"Stock negativo", "Negative inventory"},
    {"Movimentos de stock", "Inventory movements"},
    {"Transferência expedida", "Transfer dispatched"},
    {"Ajuste de entrada", "Inbound adjustment"},
    {"Voltar ao início", "Back to start"},
    {"Entrar", "Sign in"},
    {"Terminar sessão", "Sign out"},
    {"Esqueci o PIN", "I forgot my PIN"},
    {"Dados de demonstração", "Demonstration data"},
    {"SQLite é a fonte de verdade local", "SQLite is the local source of truth"},
    {"Validade (AAAA-MM-DD)", "Expiry date (YYYY-MM-DD)"},
    {"Informe nome e preços válidos.", "Enter a valid name and prices."},
    {"Informe um nome e preços válidos.", "Enter a valid name and prices."},
    {"Os dados locais continuam seguros.", "Your local data remains safe."},
    {"Os seus dados locais continuam seguros.", "Your local data remains safe."},
    {"Sistema / AirPrint / PDF", "System / AirPrint / PDF"},
    {"Email", "Email"},
    {"Total", "Total"},
    {"Backup", "Backup"},
    {"Já tem a versão mais recente do Korvane.", "You already have the latest version of Korvane."},
    {"Bem-vindo ao Korvane", "Welcome to Korvane"},
};

// The fragment table, in the order that decides which fragment applies.
const TextPair kFragments[] = {
    {"Sem dados para este período.", "No data for this period."},
    {"PIN, perfis e permissões", "PINs, roles and permissions"},
    {"Arquivo validado:", "Validated file:"},
    {"Bluetooth e USB usam o mesmo adaptador ESC/POS e são disponibilizados quando o driver da plataforma expõe o canal.", "Bluetooth and USB use the same ESC/POS adapter and are available when the platform driver exposes the channel."},
    {"Cada snapshot inclui checksum SHA-256, versão do schema e verificação de integridade SQLite.", "Each snapshot includes a SHA-256 checksum, schema version and SQLite integrity check."},
    {"Diferença ", "Difference "},
    {"Vendas no período (", "Sales in period ("},
    {"Stock disponível", "Available stock"},
    {" dias", " days"},
    {" produtos no mínimo", " products at minimum stock"},
    {" produtos/armazéns com saldo registado.", " product/warehouse balances recorded."},
    {" pago", " paid"},
    {" será arquivado sem apagar o histórico.", " will be archived without deleting its history."},
    {"Caixa fechado. Diferença:", "Register closed. Difference:"},
    {"Localizações ·", "Locations ·"},
    {"Produtos guardados em ", "Products saved to "},
    {"Relatório guardado em ", "Report saved to "},
    {"Venda ", "Sale "},
    {" concluída.", " completed."},
    {"Últimos movimentos", "Latest movements"},
    {"Vendas no período", "Sales in period"},
    {"Período do relatório:", "Report period:"},
    {"Desempenho de ", "Performance from "},
    {"Olá, ", "Hello, "},
    {"Quantidade atual", "Current quantity"},
    {"Saldo inicial:", "Opening balance:"},
    {"Aberto em:", "Opened at:"},
    {"Saldo:", "Balance:"},
    {"Sistema:", "System:"},
    {"Contado:", "Counted:"},
    {"Backup criado, validado e guardado em ", "Backup created, validated and saved to "},
    {"Serviço de atualizações (", "Update service ("},
    {"Transferência falhou (", "Download failed ("},
    {"Não foi possível gravar a atualização", "Could not write the update"},
};

// The bare language code, as translateAppText, statusLabel and translateFailure accept it in place
// of a locale.
const QString kEn = QStringLiteral("en");

// Turns the plain literals of the arrays into QString; QStringLiteral cannot do that for a pointer
// held in a table. Written with parentheses, u8("...") is a call of this function and not the
// string prefix of the language.
QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// QtTest runs a test once for each row of the slot with the same name and the ending _data; a test
// without such a slot runs once. No state is kept in the class: the tests read the tables through
// appTextTables and hold the expected values in the arrays above.
class TestAppText : public QObject {
    Q_OBJECT

private slots:
    void everyPhraseHasEnglish();
    void phraseTableHoldsOnlyKnownKeys();
    void screenTablesAreWellFormed();
    void screenTextsReachEnglish_data();
    void screenTextsReachEnglish();
    void fixedEnglish_data();
    void fixedEnglish();
    void fragmentTableKeepsItsOrder();
    void runtimeTexts_data();
    void runtimeTexts();
    void otherLanguagesKeepPortuguese_data();
    void otherLanguagesKeepPortuguese();
    void languageOfLocale_data();
    void languageOfLocale();
    void statusLabels_data();
    void statusLabels();
    void unknownStatusCode_data();
    void unknownStatusCode();
    void destinationLabels_data();
    void destinationLabels();
    void unsupportedLocaleThrows_data();
    void unsupportedLocaleThrows();
    void delegateSupportsEnglishAndPortuguese_data();
    void delegateSupportsEnglishAndPortuguese();
    void failuresTranslateByTheirTemplate();
    void tableFileParsing_data();
    void tableFileParsing();
};

// Goes from the list to the table: each phrase the program uses must be there with a usable
// English text. phraseTableHoldsOnlyKnownKeys goes the other way, and only the two together prove
// that both hold the same phrases.
void TestAppText::everyPhraseHasEnglish()
{
    const auto &phrases = appTextTables().exactPhrases;
    // Phrases allowed to read the same in English. A new one has to be added to kFixedEnglish with
    // equal texts, or it is reported as left in Portuguese.
    QSet<QString> sameInBothLanguages;
    for (const TextPair &row : kFixedEnglish) {
        if (qstrcmp(row.portuguese, row.english) == 0)
            sameInBothLanguages.insert(u8(row.portuguese));
    }
    // Accented letters taken as a sign of untranslated text. An English text with one of them,
    // even in a name or a loan word, would be reported too.
    const QString portugueseOnlyLetters = QStringLiteral("ãõçáéíóúâêôàÃÕÇÁÉÍÓÚÂÊÔÀ");

    // Faults are gathered and reported together at the end, so one run shows every phrase that
    // needs work and not just the first.
    QStringList faults;
    for (const char *raw : kExactKeys) {
        const QString key = u8(raw);
        const auto found = phrases.constFind(key);
        if (found == phrases.cend()) {
            faults << QStringLiteral("missing: ") + key;
            // Without an entry there is no English text to examine, so the remaining checks are
            // skipped for this phrase.
            continue;
        }
        const QString english = found.value();
        // An empty text is reported as empty only; the comparison with the Portuguese is made for
        // texts that have content.
        if (english.trimmed().isEmpty())
            faults << QStringLiteral("empty: ") + key;
        else if (english == key && !sameInBothLanguages.contains(key))
            faults << QStringLiteral("left in Portuguese: ") + key;
        if (english != english.trimmed())
            faults << QStringLiteral("edge blanks: ") + key;
        // Both texts must end with the mark or neither. The asterisk is for labels such as "Nome
        // comercial *", whose English has to keep it.
        for (QChar mark : {u'.', u'?', u'!', u':', u'*'}) {
            if (key.endsWith(mark) != english.endsWith(mark))
                faults << QStringLiteral("final mark differs: ") + key + QStringLiteral(" -> ") + english;
        }
        for (QChar c : english) {
            if (portugueseOnlyLetters.contains(c)) {
                faults << QStringLiteral("Portuguese letter in English: ") + key + QStringLiteral(" -> ") + english;
                // One report for each phrase is enough, however many such letters it holds.
                break;
            }
        }
        // The checks above read the table directly; this one takes the way the program takes, and
        // proves that the whole phrase is found before a fragment could change a part of it.
        if (translateAppText(kEn, key) != english)
            faults << QStringLiteral("not translated through the exact table: ") + key;
    }
    // The joined list is the failure text, with one fault on each line.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

// Finds entries in the table that the program's list does not hold, for example the old wording of
// a phrase that was changed in one place only.
void TestAppText::phraseTableHoldsOnlyKnownKeys()
{
    QSet<QString> expected;
    for (const char *raw : kExactKeys)
        expected.insert(u8(raw));
    // The set drops repeated keys, so this number also catches a phrase listed twice in
    // kExactKeys. Adding a phrase means changing the list, the table and this count.
    QCOMPARE(expected.size(), qsizetype(411));

    QStringList stray;
    const auto &phrases = appTextTables().exactPhrases;
    for (auto it = phrases.cbegin(); it != phrases.cend(); ++it) {
        if (!expected.contains(it.key()))
            stray << it.key();
    }
    QVERIFY2(stray.isEmpty(), qPrintable(stray.join(u'\n')));
    // With no stray key and equal sizes, the table and the list hold exactly the same keys.
    QCOMPARE(phrases.size(), expected.size());
}

// The screens' phrases have no list of expected keys here, so they are checked by form only: text
// on both sides, matching final marks and no accented letters left in the English.
void TestAppText::screenTablesAreWellFormed()
{
    const AppTextTables &tables = appTextTables();
    // An empty table would pass the loop below without a single check, so a failure to load it has
    // to be caught first.
    QVERIFY(!tables.screenPhrases.isEmpty());
    const QString portugueseOnlyLetters = QStringLiteral("ãõçáéíóúâêôàÃÕÇÁÉÍÓÚÂÊÔÀ");
    QStringList faults;
    for (auto it = tables.screenPhrases.cbegin(); it != tables.screenPhrases.cend(); ++it) {
        const QString &key = it.key();
        const QString &english = it.value();
        // A phrase may stand in one of the two tables only; otherwise one of its two English texts
        // would never be shown.
        if (tables.exactPhrases.contains(key))
            faults << QStringLiteral("already in the exact table: ") + key;
        // One condition covers both faults: the text must have content, and trimming must not
        // change it.
        if (english.trimmed().isEmpty() || english != english.trimmed())
            faults << QStringLiteral("empty or edge blanks: ") + key;
        for (QChar mark : {u'.', u'?', u'!', u':'}) {
            if (key.endsWith(mark) != english.endsWith(mark))
                faults << QStringLiteral("final mark differs: ") + key + QStringLiteral(" -> ") + english;
        }
        if (std::any_of(english.cbegin(), english.cend(), [&](QChar c) { return portugueseOnlyLetters.contains(c); }))
            faults << QStringLiteral("Portuguese letter in English: ") + key + QStringLiteral(" -> ") + english;
    }
    // One Portuguese text has one English text: two screens giving it two
    // meanings would show one screen the other's words.
    QHash<QString, QString> seen;
    // The files are read again one by one, because screenPhrases holds one text for each key and
    // could no longer show that two files disagreed. Sorting by name fixes the order, so the file
    // named in a fault is the same in each run.
    const QStringList files =
        QDir(QStringLiteral(":/l10n/screens")).entryList({QStringLiteral("*.tsv")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QFile file(QStringLiteral(":/l10n/screens/") + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        for (const QStringList &row : parseAppTextTsv(file.readAll())) {
            // Rows with fewer than two fields have no English text to compare.
            if (row.size() < 2)
                continue;
            const auto earlier = seen.constFind(row.at(0));
            // Repeating a pair is allowed, in the same file or in another; only a different
            // English text for the same Portuguese is a fault.
            if (earlier != seen.cend() && earlier.value() != row.at(1))
                faults << QStringLiteral("two English texts: ") + row.at(0) + QStringLiteral(" in ") + name;
            // The latest text replaces the earlier one, so each row is compared with the row seen
            // last for that phrase.
            seen.insert(row.at(0), row.at(1));
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void TestAppText::screenTextsReachEnglish_data()
{
    QTest::addColumn<QString>("portuguese");
    QTest::addColumn<QString>("english");
    QTest::newRow("a service message") << u8("Não pode desativar o seu próprio utilizador.")
                                       << u8("You cannot deactivate your own user.");
    // This phrase is in kExactKeys, so its English comes from the exact table; the row shows that
    // the screens' tables do not get in its way.
    QTest::newRow("the exact table wins") << u8("Crédito") << u8("Credit");
    // The placeholder has to survive, since the number is filled in later. The text also contains
    // the fragment " dias": had the fragments been tried first, the result would be "Vence em %1
    // days".
    QTest::newRow("a debt falls due") << u8("Vence em %1 dias") << u8("Due in %1 days");
}

void TestAppText::screenTextsReachEnglish()
{
    QFETCH(QString, portuguese);
    QFETCH(QString, english);
    QCOMPARE(translateAppText(QStringLiteral("en"), portuguese), english);
    // The same phrase asked for in Portuguese comes back untouched, although the tables know it.
    QCOMPARE(translateAppText(QStringLiteral("pt"), portuguese), portuguese);
}

void TestAppText::fixedEnglish_data()
{
    QTest::addColumn<QString>("portuguese");
    QTest::addColumn<QString>("english");
    // The Portuguese phrase is also the name of the row, so a failure shows at once which text is
    // wrong.
    for (const TextPair &row : kFixedEnglish)
        QTest::newRow(row.portuguese) << u8(row.portuguese) << u8(row.english);
}

// Compares word for word, where everyPhraseHasEnglish only looks at the form of a translation.
// These are the phrases whose wording must not drift when the table is edited.
void TestAppText::fixedEnglish()
{
    QFETCH(QString, portuguese);
    QFETCH(QString, english);
    QCOMPARE(translateAppText(kEn, portuguese), english);
}

// The position of a fragment is part of its meaning, because the first one that occurs in a text
// is the only one applied. "Vendas no período (" therefore stands before "Vendas no período", and
// an entry put in another place can change the result for texts that hold two fragments.
void TestAppText::fragmentTableKeepsItsOrder()
{
    const auto &loaded = appTextTables().fragments;
    // Compared first, because a mismatch ends the test here; the loop can then use one index for
    // both tables.
    QCOMPARE(loaded.size(), qsizetype(std::size(kFragments)));
    for (qsizetype i = 0; i < loaded.size(); ++i) {
        QCOMPARE(loaded[i].first, u8(kFragments[i].portuguese));
        QCOMPARE(loaded[i].second, u8(kFragments[i].english));
    }
}

void TestAppText::runtimeTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Each fragment inside a text that holds no other fragment.
    for (const TextPair &row : kFragments) {
        // The brackets and the number keep the text from being a whole phrase, so only the
        // fragment table can translate it. They also show that what surrounds the fragment is left
        // alone. The quotes in the row's name make blanks at the edges visible.
        QTest::addRow("fragment \"%s\"", row.portuguese)
            << QStringLiteral("[") + u8(row.portuguese) + QStringLiteral("] 42")
            << QStringLiteral("[") + u8(row.english) + QStringLiteral("] 42");
    }

    // Only "Olá, " is replaced. The name comes from the user's data and passes through with its
    // accents.
    QTest::newRow("greeting with a name") << u8("Olá, Ana Macuácua") << u8("Hello, Ana Macuácua");
    // Both "Venda " and " concluída." are in the table, but "Venda " stands first there and one
    // fragment is applied to a text, so the ending stays in Portuguese.
    QTest::newRow("only the first fragment of the table is replaced")
        << u8("Venda VD-2024-000123 concluída.") << u8("Sale VD-2024-000123 concluída.");
    // "Saldo inicial:" stands before "Saldo:" in the table and is the one chosen; the second
    // balance in the text is therefore not translated.
    QTest::newRow("longer opening-balance fragment wins over balance")
        << u8("Saldo inicial: 500,00 MT · Saldo: 450,00 MT") << u8("Opening balance: 500,00 MT · Saldo: 450,00 MT");
    // The fragment ends with the opening bracket, so the count and the closing bracket behind it
    // are kept as they are.
    QTest::newRow("sales with a count keep the closing bracket")
        << u8("Vendas no período (12)") << u8("Sales in period (12)");
    // "Contado:" comes first in the text, but "Sistema:" comes first in the table, and the table
    // decides.
    QTest::newRow("table order, not text order, decides")
        << u8("Contado: 3 · Sistema: 5") << u8("Contado: 3 · System: 5");
    // Choosing one fragment does not mean replacing it once: both places with "Sistema:" change,
    // and "Contado:" between them does not.
    QTest::newRow("every occurrence of the chosen fragment")
        << u8("Sistema: 5 · Contado: 4 · Sistema: 6") << u8("System: 5 · Contado: 4 · System: 6");
    // The shorter fragment "Diferença " ends with a blank and does not fit here, where a colon
    // follows the word; the long fragment covers the whole opening.
    QTest::newRow("register closed before difference")
        << u8("Caixa fechado. Diferença: 10,00 MT") << u8("Register closed. Difference: 10,00 MT");
    // With the number already filled in, the text no longer equals the phrase "Vence em %1 dias",
    // so only the fragment " dias" applies and the rest stays in Portuguese.
    QTest::newRow("fragment at the end") << u8("Vence em 7 dias") << u8("Vence em 7 days");
    QTest::newRow("whole phrase") << u8("Guardar") << u8("Save");
    // The text is not trimmed before the lookup: one blank too many and the phrase is not found.
    QTest::newRow("phrase with a trailing blank is not a phrase") << u8("Guardar ") << u8("Guardar ");
    // Only "Guardar" with a capital is in the table.
    QTest::newRow("letter case counts") << u8("guardar") << u8("guardar");
    // The fragment is "Diferença " with its blank, so the bare word holds no fragment and is
    // returned as it came.
    QTest::newRow("fragment without its blank") << u8("Diferença") << u8("Diferença");
    // "Moçambique" is a phrase of the exact table, yet it is not replaced inside a longer text:
    // phrases match the whole text or not at all.
    QTest::newRow("unknown text") << u8("Maputo, Moçambique") << u8("Maputo, Moçambique");
    QTest::newRow("empty") << QString() << QString();
}

void TestAppText::runtimeTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(translateAppText(kEn, text), expected);
}

// Whole phrases and texts with fragments are both tried, to show that neither way of translating
// is used outside English.
void TestAppText::otherLanguagesKeepPortuguese_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");

    const QStringList texts = {u8("Guardar"), u8("Saldo a receber"), u8("Olá, Ana"),
                               u8("Vendas no período (3)"), u8("Venda 7 concluída.")};
    // French stands for a language without texts of its own, and the empty string for no language
    // at all. Both are treated like Portuguese.
    for (const QString &language : {QStringLiteral("pt"), QStringLiteral("fr"), QString()}) {
        for (const QString &text : texts)
            QTest::addRow("%s: %s", qPrintable(language), qPrintable(text)) << language << text;
    }
}

void TestAppText::otherLanguagesKeepPortuguese()
{
    QFETCH(QString, language);
    QFETCH(QString, text);
    QCOMPARE(translateAppText(language, text), text);
}

// Gives a full locale in place of a language code. One phrase and one status code are checked for
// each, so that the two functions cannot drift apart in how they read a locale.
void TestAppText::languageOfLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QString>("status");

    QTest::newRow("en_US") << QLocale(QStringLiteral("en_US")) << u8("Save") << u8("Partially paid");
    QTest::newRow("en_GB") << QLocale(QStringLiteral("en_GB")) << u8("Save") << u8("Partially paid");
    // English with Mozambique as its country: the language decides and the country plays no part.
    QTest::newRow("en_MZ") << QLocale(QLocale::English, QLocale::Mozambique) << u8("Save") << u8("Partially paid");
    QTest::newRow("pt") << QLocale(QStringLiteral("pt")) << u8("Guardar") << u8("Parcialmente pago");
    QTest::newRow("pt_MZ") << QLocale(QStringLiteral("pt_MZ")) << u8("Guardar") << u8("Parcialmente pago");
    // No French texts exist, so the program's own Portuguese is shown and no error is raised. The
    // navigation labels act differently: unsupportedLocaleThrows expects an exception for the same
    // locale.
    QTest::newRow("fr_FR") << QLocale(QStringLiteral("fr_FR")) << u8("Guardar") << u8("Parcialmente pago");
    // Qt's C locale is not English as far as the tables go, although its number formats look like
    // it.
    QTest::newRow("C") << QLocale::c() << u8("Guardar") << u8("Parcialmente pago");
}

void TestAppText::languageOfLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, phrase);
    QFETCH(QString, status);
    QCOMPARE(translateAppText(locale, u8("Guardar")), phrase);
    QCOMPARE(statusLabel(locale, QStringLiteral("partially_paid")), status);
}

// Each row gives a code as it is stored, then its Portuguese and English labels. The codes are
// compared exactly, so the mixed styles, in_transit beside transferIn, have to stay as they are.
void TestAppText::statusLabels_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("portuguese");
    QTest::addColumn<QString>("english");
    QTest::newRow("draft") << QStringLiteral("draft") << QStringLiteral("Rascunho") << QStringLiteral("Draft");
    QTest::newRow("sent") << QStringLiteral("sent") << QStringLiteral("Enviada") << QStringLiteral("Sent");
    QTest::newRow("pending") << QStringLiteral("pending") << QStringLiteral("Pendente") << QStringLiteral("Pending");
    QTest::newRow("approved") << QStringLiteral("approved") << QStringLiteral("Aprovada") << QStringLiteral("Approved");
    QTest::newRow("accepted") << QStringLiteral("accepted") << QStringLiteral("Aceite") << QStringLiteral("Accepted");
    QTest::newRow("rejected") << QStringLiteral("rejected") << QStringLiteral("Rejeitado") << QStringLiteral("Rejected");
    QTest::newRow("converted") << QStringLiteral("converted") << QStringLiteral("Convertido") << QStringLiteral("Converted");
    QTest::newRow("completed") << QStringLiteral("completed") << QStringLiteral("Concluída") << QStringLiteral("Completed");
    QTest::newRow("cancelled") << QStringLiteral("cancelled") << QStringLiteral("Cancelada") << QStringLiteral("Cancelled");
    QTest::newRow("refunded") << QStringLiteral("refunded") << QStringLiteral("Reembolsada") << QStringLiteral("Refunded");
    QTest::newRow("paid") << QStringLiteral("paid") << QStringLiteral("Pago") << QStringLiteral("Paid");
    QTest::newRow("partially_paid") << QStringLiteral("partially_paid") << QStringLiteral("Parcialmente pago") << QStringLiteral("Partially paid");
    QTest::newRow("unpaid") << QStringLiteral("unpaid") << QStringLiteral("Não pago") << QStringLiteral("Unpaid");
    QTest::newRow("received") << QStringLiteral("received") << QStringLiteral("Recebida") << QStringLiteral("Received");
    QTest::newRow("partially_received") << QStringLiteral("partially_received") << QStringLiteral("Parcialmente recebida") << QStringLiteral("Partially received");
    QTest::newRow("in_transit") << QStringLiteral("in_transit") << QStringLiteral("Em trânsito") << QStringLiteral("In transit");
    QTest::newRow("delivered") << QStringLiteral("delivered") << QStringLiteral("Entregue") << QStringLiteral("Delivered");
    QTest::newRow("open") << QStringLiteral("open") << QStringLiteral("Aberto") << QStringLiteral("Open");
    QTest::newRow("closed") << QStringLiteral("closed") << QStringLiteral("Fechado") << QStringLiteral("Closed");
    QTest::newRow("active") << QStringLiteral("active") << QStringLiteral("Ativo") << QStringLiteral("Active");
    QTest::newRow("available") << QStringLiteral("available") << QStringLiteral("Disponível") << QStringLiteral("Available");
    QTest::newRow("sold") << QStringLiteral("sold") << QStringLiteral("Vendido") << QStringLiteral("Sold");
    QTest::newRow("synced") << QStringLiteral("synced") << QStringLiteral("Sincronizado") << QStringLiteral("Synced");
    QTest::newRow("valid") << QStringLiteral("valid") << QStringLiteral("Válida") << QStringLiteral("Valid");
    // Status labels have a wording of their own: "Orçamento" is "Budget" here and "Estimate" in
    // kFixedEnglish. A label therefore cannot be had by sending its Portuguese text through
    // translateAppText.
    QTest::newRow("budget") << QStringLiteral("budget") << QStringLiteral("Orçamento") << QStringLiteral("Budget");
    QTest::newRow("quote") << QStringLiteral("quote") << QStringLiteral("Cotação") << QStringLiteral("Quotation");
    QTest::newRow("purchase") << QStringLiteral("purchase") << QStringLiteral("Compra") << QStringLiteral("Purchase");
    QTest::newRow("sale") << QStringLiteral("sale") << QStringLiteral("Venda") << QStringLiteral("Sale");
    QTest::newRow("returnIn") << QStringLiteral("returnIn") << QStringLiteral("Devolução") << QStringLiteral("Return");
    // An adjustment is labelled by the direction of the stock, "Entrada de stock" or "Saída de
    // stock", and not by the word adjustment.
    QTest::newRow("adjustmentIn") << QStringLiteral("adjustmentIn") << QStringLiteral("Entrada de stock") << QStringLiteral("Stock in");
    QTest::newRow("adjustmentOut") << QStringLiteral("adjustmentOut") << QStringLiteral("Saída de stock") << QStringLiteral("Stock out");
    QTest::newRow("transferIn") << QStringLiteral("transferIn") << QStringLiteral("Entrada por transferência") << QStringLiteral("Transfer in");
    QTest::newRow("transferOut") << QStringLiteral("transferOut") << QStringLiteral("Saída por transferência") << QStringLiteral("Transfer out");
    QTest::newRow("damaged") << QStringLiteral("damaged") << QStringLiteral("Danificado") << QStringLiteral("Damaged");
    QTest::newRow("expired") << QStringLiteral("expired") << QStringLiteral("Expirado") << QStringLiteral("Expired");
    QTest::newRow("initialStock") << QStringLiteral("initialStock") << QStringLiteral("Entrada inicial") << QStringLiteral("Initial stock");
    // A second spelling of the code in the row above, with the same label. Each spelling has to be
    // known by itself, since letter case counts.
    QTest::newRow("INITIAL_STOCK") << QStringLiteral("INITIAL_STOCK") << QStringLiteral("Entrada inicial") << QStringLiteral("Initial stock");
    QTest::newRow("production") << QStringLiteral("production") << QStringLiteral("Produção") << QStringLiteral("Production");
    QTest::newRow("cancellation") << QStringLiteral("cancellation") << QStringLiteral("Cancelamento") << QStringLiteral("Cancellation");
    QTest::newRow("change") << QStringLiteral("change") << QStringLiteral("Troco") << QStringLiteral("Change");
    QTest::newRow("expense") << QStringLiteral("expense") << QStringLiteral("Despesa") << QStringLiteral("Expense");
    QTest::newRow("payment") << QStringLiteral("payment") << QStringLiteral("Pagamento") << QStringLiteral("Payment");
    QTest::newRow("credit_sale") << QStringLiteral("credit_sale") << QStringLiteral("Venda a crédito") << QStringLiteral("Credit sale");
    QTest::newRow("sale_cancellation") << QStringLiteral("sale_cancellation") << QStringLiteral("Cancelamento de venda") << QStringLiteral("Sale cancellation");
    QTest::newRow("sale_return") << QStringLiteral("sale_return") << QStringLiteral("Devolução de venda") << QStringLiteral("Sale return");
    // Payment methods and the refund codes built from them.
    QTest::newRow("cash") << QStringLiteral("cash") << QStringLiteral("Dinheiro") << QStringLiteral("Cash");
    QTest::newRow("emola") << QStringLiteral("emola") << QStringLiteral("e-Mola") << QStringLiteral("e-Mola");
    // The method after the colon is not shown: change given in cash has the same label as the
    // plain code "change".
    QTest::newRow("change:cash") << QStringLiteral("change:cash") << QStringLiteral("Troco") << QStringLiteral("Change");
    // The bare word has its own label, "Reembolso"; the codes that begin with it and name a method
    // are read in another way, as the rows below show.
    QTest::newRow("cash movement refund") << QStringLiteral("refund") << QStringLiteral("Reembolso") << QStringLiteral("Refund");
    // With an underscore the code is a return of goods, and the label of the payment method goes
    // in brackets: "cash" gives "Dinheiro" or "Cash".
    QTest::newRow("refund_cash") << QStringLiteral("refund_cash") << u8("Devolução (Dinheiro)") << QStringLiteral("Return (Cash)");
    QTest::newRow("refund_credit") << QStringLiteral("refund_credit") << u8("Devolução (Crédito)") << QStringLiteral("Return (Credit)");
    // With a colon it is a cancellation instead, so the one character between the two parts
    // changes the label from "Devolução" to "Cancelamento".
    QTest::newRow("refund:card") << QStringLiteral("refund:card") << QStringLiteral("Cancelamento (Cartão)") << QStringLiteral("Cancellation (Card)");
    // Both forms together: a return paid in cash that was itself cancelled. The label names the
    // method once, and does not nest one label inside the other.
    QTest::newRow("refund:refund_cash") << QStringLiteral("refund:refund_cash") << u8("Devolução anulada (Dinheiro)") << QStringLiteral("Return cancelled (Cash)");
}

void TestAppText::statusLabels()
{
    QFETCH(QString, code);
    QFETCH(QString, portuguese);
    QFETCH(QString, english);
    QCOMPARE(statusLabel(kEn, code), english);
    QCOMPARE(statusLabel(QStringLiteral("pt"), code), portuguese);
    // Spanish has no labels of its own and gets the Portuguese ones.
    QCOMPARE(statusLabel(QStringLiteral("es"), code), portuguese);
}

// Codes that must come back unchanged. Several are close to a known one, to show that nothing is
// guessed from a similar spelling.
void TestAppText::unknownStatusCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("archived") << QStringLiteral("archived");
    QTest::newRow("letter case counts") << QStringLiteral("PAID");
    // "initialStock" and "INITIAL_STOCK" are both known, but this third spelling is not derived
    // from either.
    QTest::newRow("snake form of a camel code") << QStringLiteral("initial_stock");
    QTest::newRow("a Portuguese label is not a code") << QStringLiteral("Pago");
    QTest::newRow("empty") << QString();
    // The prefix is known and the method is not. The whole code is returned, and not a label with
    // a raw word in the brackets.
    QTest::newRow("refund of an unknown method") << QStringLiteral("refund_gold");
    // Nothing follows the colon, so there is no method to name and the code is treated as unknown.
    QTest::newRow("bare refund prefix") << QStringLiteral("refund:");
}

void TestAppText::unknownStatusCode()
{
    QFETCH(QString, code);
    // An unknown code is shown as it stands in both languages, so a new status is still visible on
    // the screen before it has a label.
    QCOMPARE(statusLabel(kEn, code), code);
    QCOMPARE(statusLabel(QStringLiteral("pt"), code), code);
}

void TestAppText::destinationLabels_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QStringList>("labels");

    // The order of both lists has to follow the getters called in the test: dashboard, products,
    // inventory, sales, settings.
    const QStringList english = {u8("Overview"), u8("Products"), u8("Inventory"), u8("Sales"), u8("Settings")};
    const QStringList portuguese = {u8("Visão geral"), u8("Produtos"), u8("Stock"), u8("Vendas"), u8("Configurações")};
    QTest::newRow("en") << QLocale(QStringLiteral("en")) << u8("en") << english;
    // The country is dropped: en_US gets the texts for "en", and localeName reports the bare
    // language.
    QTest::newRow("en_US") << QLocale(QStringLiteral("en_US")) << u8("en") << english;
    QTest::newRow("pt") << QLocale(QStringLiteral("pt")) << u8("pt") << portuguese;
    QTest::newRow("pt_MZ") << QLocale(QStringLiteral("pt_MZ")) << u8("pt") << portuguese;
}

void TestAppText::destinationLabels()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, localeName);
    QFETCH(QStringList, labels);

    const AppLocalizations &texts = lookupAppLocalizations(locale);
    QCOMPARE(texts.localeName(), localeName);
    // The getters are called in the order of the expected labels and compared as one list, so a
    // failure names the first label that differs.
    const QStringList actual = {texts.navDashboard(), texts.navProducts(), texts.navInventory(),
                                texts.navSales(), texts.navSettings()};
    QCOMPARE(actual, labels);
    // Compares addresses, not contents: both ways of asking have to lead to the same object.
    QCOMPARE(&AppLocalizations::of(locale), &texts);
}

// The languages tried have no texts. The second column is the code that the error has to name.
void TestAppText::unsupportedLocaleThrows_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("name");
    QTest::newRow("fr") << QLocale(QStringLiteral("fr_FR")) << u8("fr");
    QTest::newRow("es") << QLocale(QStringLiteral("es_ES")) << u8("es");
    QTest::newRow("zh") << QLocale(QStringLiteral("zh_CN")) << u8("zh");
}

void TestAppText::unsupportedLocaleThrows()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, name);
    // Caught by hand and not with QVERIFY_THROWS_EXCEPTION, because the text of the error is
    // checked as well.
    try {
        lookupAppLocalizations(locale);
        // Reached only when nothing was thrown; it records the failure and leaves the test.
        QFAIL("no error for an unsupported locale");
    } catch (const std::invalid_argument &e) {
        const QString message = QString::fromUtf8(e.what());
        // The name is looked for directly after an opening quote, so the two letters cannot be
        // found by chance inside another word of the message.
        QVERIFY2(message.contains(QLatin1Char('"') + name), qPrintable(message));
    }
    // The other entry point must refuse the locale too, and not fall back to Portuguese as
    // translateAppText does.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, AppLocalizations::of(locale));
}

void TestAppText::delegateSupportsEnglishAndPortuguese_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<bool>("supported");
    QTest::newRow("en") << QLocale(QStringLiteral("en")) << true;
    QTest::newRow("en_GB") << QLocale(QStringLiteral("en_GB")) << true;
    QTest::newRow("pt") << QLocale(QStringLiteral("pt")) << true;
    QTest::newRow("pt_MZ") << QLocale(QStringLiteral("pt_MZ")) << true;
    // The language alone is tested, so Brazilian Portuguese is accepted and gets the same texts as
    // the other Portuguese locales.
    QTest::newRow("pt_BR") << QLocale(QStringLiteral("pt_BR")) << true;
    QTest::newRow("fr") << QLocale(QStringLiteral("fr")) << false;
    QTest::newRow("es") << QLocale(QStringLiteral("es")) << false;
    QTest::newRow("obsolete code iw") << QLocale(QStringLiteral("iw")) << false;
    // The C locale is neither English nor Portuguese, so it is not supported.
    QTest::newRow("C") << QLocale::c() << false;
}

void TestAppText::delegateSupportsEnglishAndPortuguese()
{
    QFETCH(QLocale, locale);
    QFETCH(bool, supported);

    const AppLocalizationsDelegate delegate;
    QCOMPARE(delegate.isSupported(locale), supported);
    // A new delegate is no reason to load the texts again.
    QVERIFY(!delegate.shouldReload(AppLocalizationsDelegate()));
    // load is tried for supported locales only, because lookupAppLocalizations throws for the
    // others.
    if (supported) {
        QCOMPARE(&delegate.load(locale), &lookupAppLocalizations(locale));
        // Ties two ways of reading a locale together: the texts that were loaded must belong to
        // the language that appLanguageCode gives for it.
        QCOMPARE(delegate.load(locale).localeName(), appLanguageCode(locale));
    }
    // The published list and isSupported must agree. They are compared by language, so en_GB
    // counts as listed through any English entry, and an unsupported language must not appear at
    // all.
    bool listed = false;
    for (const QLocale &l : AppLocalizations::supportedLocales())
        listed = listed || l.language() == locale.language();
    QCOMPARE(listed, supported);
}

void TestAppText::tableFileParsing_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<QStringList>>("rows");

    // The input is raw bytes as they stand in a file, so the accented letter is written as its two
    // UTF-8 bytes, c3 a1, and the parser has to decode them.
    QTest::newRow("rows") << QByteArray("Ol\xc3\xa1\tHello\nSair\tExit\n")
                          << QList<QStringList>{{u8("Olá"), u8("Hello")}, {u8("Sair"), u8("Exit")}};
    QTest::newRow("last line without newline") << QByteArray("a\tb") << QList<QStringList>{{u8("a"), u8("b")}};
    // The carriage return belongs to the line ending; left in, it would become the last character
    // of each English text.
    QTest::newRow("CRLF") << QByteArray("a\tb\r\nc\td\r\n")
                          << QList<QStringList>{{u8("a"), u8("b")}, {u8("c"), u8("d")}};
    // Empty lines give no rows, neither at the start nor at the end, so a file may be spaced out
    // freely.
    QTest::newRow("blank lines") << QByteArray("\n\na\tb\n\n") << QList<QStringList>{{u8("a"), u8("b")}};
    // Two tabs in a row mean an empty field in between. It has to be kept, or the English text
    // would move to the second place.
    QTest::newRow("three fields, one empty") << QByteArray("code\t\tEnglish")
                                             << QList<QStringList>{{u8("code"), QString(), u8("English")}};
    // A blank at the edge of a field is written in the file as a backslash and an s, which keeps
    // it visible; in this source the backslash is doubled. The fragment table depends on such
    // blanks, as in " dias".
    QTest::newRow("edge blanks") << QByteArray("\\sdias\t\\sdays\nOl\xc3\xa1,\\s\tHello,\\s")
                                 << QList<QStringList>{{u8(" dias"), u8(" days")}, {u8("Olá, "), u8("Hello, ")}};
    // The escapes let a field hold the two characters that otherwise end a field or a row, and the
    // backslash itself.
    QTest::newRow("tab, newline and backslash") << QByteArray("a\\tb\tc\\nd\\\\e")
                                                << QList<QStringList>{{u8("a\tb"), u8("c\nd\\e")}};
    // The file holds a, two backslashes and s. The two backslashes are read first and give one, so
    // the s is a plain letter. Replacing the blank escape by a simple search would wrongly turn
    // the second backslash and the s into a blank.
    QTest::newRow("escaped backslash before s") << QByteArray("a\\\\s\tb")
                                                << QList<QStringList>{{u8("a\\s"), u8("b")}};
    // An escape that is not known keeps its backslash, and so does one at the very end of a field,
    // where no character follows it.
    QTest::newRow("unknown escape and lone backslash kept") << QByteArray("a\\x\tb\\")
                                                            << QList<QStringList>{{u8("a\\x"), u8("b\\")}};
    QTest::newRow("empty") << QByteArray() << QList<QStringList>{};
}

void TestAppText::failuresTranslateByTheirTemplate()
{
    // The name holds a known Portuguese fragment: only the template is translated.
    const ValidationFailure coded(QStringLiteral("pos.insufficient_stock"),
                                  u8("Stock insuficiente para %1. Disponível: %2."),
                                  {u8("Venda a granel"), u8("2,500")});
    // The failure is built from a code, a template and its arguments; message() gives the template
    // with %1 and %2 filled in.
    QCOMPARE(coded.message(), u8("Stock insuficiente para Venda a granel. Disponível: 2,500."));
    // Translating the finished message would go wrong: it is no known phrase, and the fragment
    // "Venda " inside the product's name would turn it into "Sale a granel". So the template is
    // translated first and the arguments are put in afterwards, unchanged.
    QCOMPARE(translateFailure(kEn, coded), u8("Insufficient stock for Venda a granel. Available: 2,500."));
    QCOMPARE(translateFailure(QStringLiteral("pt"), coded), coded.message());

    // Built from a text alone, without code or arguments: the message itself is then what gets
    // looked up. The phrase is not in kExactKeys, so its English has to come from a table other
    // than the exact one.
    const ValidationFailure plain(u8("Stock insuficiente para concluir a operação."));
    QCOMPARE(translateFailure(kEn, plain), u8("Not enough stock to complete the operation."));
}

void TestAppText::tableFileParsing()
{
    QFETCH(QByteArray, data);
    QFETCH(QList<QStringList>, rows);

    const QList<QStringList> parsed = parseAppTextTsv(data);
    // The sizes are compared first. A mismatch ends the test here, so the loop cannot read past
    // the end of the parsed rows.
    QCOMPARE(parsed.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        QCOMPARE(parsed[i], rows[i]);
}

QTEST_GUILESS_MAIN(TestAppText)
#include "test_app_text.moc"
