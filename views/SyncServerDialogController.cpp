/*
 * Runs a Node.js script as a child process that serves the open project's packed debug bundle over
 * HTTP, and shows the matching URL as a QR code for a phone. The three line edits feed m_item,
 * m_ip and m_port. The start button stops every earlier process and launches a new one. That
 * process's started, error and finished signals then drive the status light, m_serverRunning, the
 * QR image and serverStateChanged. Only the newest entry of m_processes may change that state, so
 * signals from a replaced process are ignored. Closing or destroying the dialog stops and deletes
 * every process.
 */
#include "views/SyncServerDialogController.h"

#include <cstdio>
#include <filesystem>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStandardPaths>

#include <qrcodegen/qrcodegen.hpp>

#include "core/MainDataHolder.h"
#include "platform/os/HostInfo.h"
#include "core/Log.h"

namespace {

// Translates under the context "SyncserverDialog", the same text setupForm gives as the object
// name, so every form string shares one translation context.
QString formTr(const char* text)
{
    return QCoreApplication::translate("SyncserverDialog", text);
}

std::string rootPath()
{
    const std::string root = MainDataHolder::getInstance()->m_rootPath;
    // An empty root in MainDataHolder falls back to the process's working directory; the server
    // paths and the placeholder image are all resolved against this value.
    return root.empty() ? QDir::currentPath().toStdString() : root;
}

/// Node.js shipped beside the script, else the system's.
QString nodeProgram(const std::string& root)
{
    // The node shipped in data/tools/server wins only when it is a regular, executable file.
    // Otherwise the PATH is searched for "node" and then for "nodejs". When neither is found, the
    // bare name is returned, so QProcess does its own lookup and a failure shows up as
    // FailedToStart.
    const QString local = QString::fromStdString(root + "/data/tools/server/node");
    const QFileInfo info(local);
    if (info.isFile() && info.isExecutable())
        return local;
    for (const char* name : {"node", "nodejs"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return QStringLiteral("node");
}

const QRegularExpression& itemPattern()
{
    // The pattern is compiled once as a function-local static and is shared by the item edit's
    // validator and by isValidItem, so both accept the same names: "shirt_01" and "a-b" pass,
    // while "a/b", "a b" and "" fail.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return pattern;
}

} // namespace

// The dialog has no Qt parent; mainWindow is only stored. setupForm must run before init, because
// init connects and fills the widgets that setupForm creates.
SyncServerDialogController::SyncServerDialogController(QWidget* mainWindow)
    : QDialog(nullptr)
    , m_mainWindow(mainWindow)
{
    setupForm();
    setWindowTitle(tr("SyncServer"));
    init();
}

SyncServerDialogController::~SyncServerDialogController()
{
    // Stopping here means no server child outlives the dialog. stopServers also disconnects each
    // process before ending it, so its finished signal cannot call back into the object being
    // destroyed.
    stopServers();
}

void SyncServerDialogController::setupForm()
{
    setObjectName(QStringLiteral("SyncserverDialog"));
    resize(488, 236);
    setWindowTitle(formTr("Dialog"));

    // Both helpers create children of the dialog with fixed geometry. The Qt parent owns them, so
    // none is deleted explicitly.
    auto label = [this](const char* name, const char* text, int x, int y, int w, int h) {
        auto* l = new QLabel(formTr(text), this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(x, y, w, h);
        return l;
    };
    auto edit = [this](const char* name, int x, int y, int w, int h) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(x, y, w, h);
        return e;
    };
    m_itemEdit = edit("item_lineEdit", 62, 30, 171, 20);
    label("label_3", "Item:", 20, 30, 31, 16);
    m_ipEdit = edit("ip_lineEdit", 60, 90, 171, 20);
    label("label", "IP\xef\xbc\x9a", 18, 90, 31, 16);
    m_portEdit = edit("port_lineEdit", 60, 150, 171, 20);
    label("label_2", "Port\xef\xbc\x9a", 20, 150, 31, 16);
    m_startButton = new QPushButton(formTr("Start"), this);
    m_startButton->setObjectName(QStringLiteral("startButton"));
    m_startButton->setGeometry(60, 190, 171, 23);
    // The status label shows one fixed glyph, and setLight switches only its text colour between
    // red and green.
    m_statusLabel = label("label_status", "\xe2\x96\x88", 20, 190, 31, 21);
    QFont font(QStringLiteral("Agency FB"), 16);
    m_statusLabel->setFont(font);
    m_statusLabel->setTextFormat(Qt::AutoText);
    m_statusLabel->setWordWrap(false);
    // drawQr sizes the QR code to this label's 180×180 pixels.
    m_qrLabel = label("qr_img", ".", 270, 30, 180, 180);
}

void SyncServerDialogController::init()
{
    connect(m_itemEdit, &QLineEdit::editingFinished, this, &SyncServerDialogController::OnEditValueChanged);
    connect(m_ipEdit, &QLineEdit::editingFinished, this, &SyncServerDialogController::OnEditValueChanged);
    connect(m_portEdit, &QLineEdit::editingFinished, this, &SyncServerDialogController::OnEditValueChanged);
    connect(m_startButton, &QPushButton::clicked, this, &SyncServerDialogController::OnButtonClicked);

    // The address is chosen before the first drawQr and before the edits are filled. The server is
    // not running yet, so this draw shows the placeholder.
    m_ip = chooseAddress(mxos::ipv4Addresses());
    drawQr();

    m_ipEdit->setText(QString::fromStdString(m_ip));
    m_ipEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral(
            "^((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)$")),
        m_ipEdit));
    m_portEdit->setText(QString::fromStdString(m_port));
    // Ports outside 2000–30000 cannot be committed; the default "13157" lies inside this range.
    m_portEdit->setValidator(new QIntValidator(2000, 30000, m_portEdit));
    m_itemEdit->setText(QString::fromStdString(m_item));
    // The item becomes the URL's path and a server argument: plain names only.
    m_itemEdit->setValidator(new QRegularExpressionValidator(itemPattern(), m_itemEdit));
    // The light starts red until a started signal turns it green.
    setLight(false);
}

int SyncServerDialogController::typeCode(int bundleType)
{
    // The same code goes both into the URL's t parameter and into the server's second argument, so
    // the phone and the server agree.
    switch (bundleType) {
    case BundleType_hair: return 2;
    case BundleType_glass: return 4;
    case BundleType_clothes: return 3;
    default: return 1;
    }
}

std::string SyncServerDialogController::buildUrl(const std::string& ip, const std::string& port,
                                                 const std::string& item, int bundleType,
                                                 unsigned bodyType)
{
    return "http://" + ip + ":" + port + "/" + item + "?t=" + std::to_string(typeCode(bundleType))
        + "&bodytype=" + std::to_string(bodyType);
}

std::string SyncServerDialogController::chooseAddress(const std::vector<std::string>& addresses)
{
    for (const std::string& address : addresses)
        if (address.find("192") != std::string::npos)
            return address;
    return addresses.empty() ? std::string("127.0.0.1") : addresses.back();
}

bool SyncServerDialogController::isValidItem(const std::string& item)
{
    // QRegularExpression::match finds a match anywhere in the text, so the ^ and $ anchors are
    // what make the whole item fit the pattern.
    return itemPattern().match(QString::fromStdString(item)).hasMatch();
}

std::string SyncServerDialogController::url() const
{
    const auto holder = MainDataHolder::getInstance();
    // The bundle and body types are read from MainDataHolder on every call, so the URL follows
    // project settings without any edit changing.
    return buildUrl(m_ip, m_port, m_item, holder->m_bundleType,
                    static_cast<unsigned>(holder->m_bodyType));
}

std::string SyncServerDialogController::currentBundlePath()
{
    const auto holder = MainDataHolder::getInstance();
    // The path is built the same way as in TavoViewController::onSyncTavo: project folder, iOS
    // build folder, then the project name with "_debug" and the bundle extension.
    return holder->projectFolder() + g_buildIosDir + holder->m_projectName + "_debug" + g_bundleExt;
}

void SyncServerDialogController::setLight(bool green)
{
    QPalette palette = m_statusLabel->palette();
    palette.setColor(QPalette::WindowText, green ? Qt::green : Qt::red);
    m_statusLabel->setPalette(palette);
}

void SyncServerDialogController::stopServers()
{
    // Each process is disconnected first, so the finished signal caused by stopping it never
    // reaches onProcessGone. Closing its input ends the script; terminate is sent next. A process
    // that is still running after 3 s is killed and given 1 s more. The process is deleted in
    // every case.
    for (QProcess* process : m_processes) {
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->closeWriteChannel();  // the script ends when its input closes
            process->terminate();
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished(1000);
            }
        }
        delete process;
    }
    // With the list empty, the newest-process check fails for any signal still on its way.
    m_processes.clear();
}

void SyncServerDialogController::onProcessGone(QProcess* process)
{
    // Only the newest server drives the light; a stopped older one has no say.
    if (m_processes.empty() || m_processes.back() != process)
        return;
    // Standard error is read only when the newest server ends, and goes to the trace. Standard
    // output is never read.
    const QByteArray errors = process->readAllStandardError();
    if (!errors.isEmpty())
        mxTrace("%s", errors.constData());
    mxTrace("sync server stopped\n");
    // Light, flag, QR image and signal are all reset together, so listeners and the dialog agree
    // that no server runs.
    setLight(false);
    m_serverRunning = false;
    drawQr();
    emit serverStateChanged(false);
}

void SyncServerDialogController::OnButtonClicked()
{
    // Every earlier server is stopped before a new one starts, so at most one runs. The state
    // stays "stopped" until the new process's started signal arrives.
    setLight(false);
    stopServers();
    m_serverRunning = false;
    // An item that fails the pattern, or an empty port, starts nothing. The dialog still redraws
    // and signals false, so it reflects the stopped server.
    if (!isValidItem(m_item) || m_port.empty()) {
        mxTrace("start server error\n");
        drawQr();
        emit serverStateChanged(false);
        return;
    }
    const std::string root = rootPath();
    const QString program = nodeProgram(root);
    // m_servedBundle and m_servedType record what this server was started with; followProject
    // compares them against the open project.
    m_servedBundle = currentBundlePath();
    m_servedType = typeCode(MainDataHolder::getInstance()->m_bundleType);
    // The arguments are passed in this order: the script, the type code, the port, the item, the
    // bundle path and the address to serve on.
    const QStringList args = {
        QString::fromStdString(root + "/data/tools/server/index.js"),
        QString::number(typeCode(MainDataHolder::getInstance()->m_bundleType)),
        QString::fromStdString(m_port),
        QString::fromStdString(m_item),
        QString::fromStdString(currentBundlePath()),
        QString::fromStdString(m_ip),
    };
    mxTrace("command: %s %s\n", program.toLocal8Bit().constData(),
                args.join(QLatin1Char(' ')).toLocal8Bit().constData());

    auto* process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(args);
    process->setWorkingDirectory(QString::fromStdString(root));
    // The process is pushed before its signals are connected and before it starts. That makes it
    // the newest entry that the lambdas and onProcessGone check against.
    m_processes.push_back(process);
    // A started signal from a process already replaced by a newer Start changes nothing.
    connect(process, &QProcess::started, this, [this, process]() {
        if (m_processes.empty() || m_processes.back() != process)
            return;
        setLight(true);
        m_serverRunning = true;
        drawQr();
        emit serverStateChanged(true);
    });
    // Only FailedToStart is treated as the server's end here. Other errors change state only
    // through the finished signal when the process actually ends.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            mxTrace("start server error\n");
            onProcessGone(process);
        }
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, process](int, QProcess::ExitStatus) { onProcessGone(process); });
    // ReadWrite keeps the child's input open; stopServers closes that input to make the script
    // end.
    process->start(QIODevice::ReadWrite);
}

void SyncServerDialogController::followProject()
{
    // The newest process counts as serving while it is Starting or Running.
    const bool serving = !m_processes.empty() && m_processes.back()->state() != QProcess::NotRunning;
    // The server restarts only when the open project's bundle path or type code differs from what
    // it serves. Otherwise only the QR code is redrawn, which picks up a new body type in the URL.
    if (serving && (m_servedBundle != currentBundlePath() ||
                    m_servedType != typeCode(MainDataHolder::getInstance()->m_bundleType))) {
        mxTrace("sync server follows the project: %s\n", currentBundlePath().c_str());
        OnButtonClicked();
        return;
    }
    drawQr();
}

void SyncServerDialogController::OnEditValueChanged()
{
    // sender() tells which edit committed. Called without a sender, the slot does nothing.
    auto* edit = qobject_cast<QLineEdit*>(sender());
    if (!edit)
        return;
    const std::string text = edit->text().toStdString();
    std::string* field = nullptr;
    if (edit == m_ipEdit)
        field = &m_ip;
    else if (edit == m_portEdit)
        field = &m_port;
    else if (edit == m_itemEdit)
        field = isValidItem(text) ? &m_item : nullptr;
    if (field)
        *field = text;
    drawQr();
    // The stored value is written back into the edit that sent it.
    if (field)
        edit->setText(QString::fromStdString(*field));
}

void SyncServerDialogController::closeEvent(QCloseEvent* event)
{
    stopServers();
    setLight(false);
    m_serverRunning = false;
    drawQr();
    // The dialog stops servers and signals false itself, rather than waiting for process signals
    // that stopServers has already disconnected.
    m_closed = true;
    emit serverStateChanged(false);
    QDialog::closeEvent(event);
}

void SyncServerDialogController::drawQr()
{
    // The QR code is drawn only while m_serverRunning is set. Each module is w/modules by
    // h/modules pixels; for example, a 25-module code in a 180-pixel label gives 7.2-pixel squares
    // as QRectF. getModule takes the column first, so j is x and i is y.
    const int w = m_qrLabel->width();
    const int h = m_qrLabel->height();
    if (m_serverRunning) {
        const qrcodegen::QrCode qr =
            qrcodegen::QrCode::encodeText(url().c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
        const int modules = qr.getSize();
        const double mw = static_cast<double>(w) / modules;
        const double mh = static_cast<double>(h) / modules;
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            for (int i = 0; i < modules; ++i)
                for (int j = 0; j < modules; ++j)
                    if (qr.getModule(j, i))
                        painter.fillRect(QRectF(j * mw, i * mh, mw, mh), Qt::black);
        }
        // Converting to mono keeps a pure black-and-white image, whatever shades the antialiasing
        // of fractional edges left.
        m_qrPixmap = QPixmap::fromImage(image.convertToFormat(QImage::Format_Mono));
        m_qrLabel->setPixmap(m_qrPixmap);
        return;
    }
    // When stopped, the label shows data/resources/qrcode.png scaled to the label width with its
    // aspect ratio kept.
    const QPixmap placeholder(QString::fromStdString(rootPath() + "/data/resources/qrcode.png"));
    if (placeholder.isNull()) {
        // No placeholder image: never leave a stopped server's code on show.
        m_qrPixmap = QPixmap();
        m_qrLabel->clear();
        return;
    }
    m_qrPixmap = placeholder.scaledToWidth(w);
    m_qrLabel->setPixmap(m_qrPixmap);
}
