#pragma once

#include <string>
#include <vector>

#include <QDialog>
#include <QPixmap>

class QLabel;
class QLineEdit;
class QProcess;
class QPushButton;

/// The phone-sync dialog: runs a small HTTP server (Node.js with data/tools/server/index.js) that
/// serves the project's current bundle, and shows its address as a QR code for the phone.
/// The server runs as a child process; it ends when the dialog is closed or destroyed.
class SyncServerDialogController : public QDialog
{
    Q_OBJECT

public:
    /// mainWindow is kept, not made the Qt parent.
    explicit SyncServerDialogController(QWidget* mainWindow);
    /// Stops the server processes.
    ~SyncServerDialogController() override;

    /// The type code of the URL and the server: hair 2, glass 4, clothes 3, anything else 1.
    static int typeCode(int bundleType);
    /// "http://<ip>:<port>/<item>?t=<type code>&bodytype=<body type>".
    static std::string buildUrl(const std::string& ip, const std::string& port,
                                const std::string& item, int bundleType, unsigned bodyType);
    /// The first address containing "192", else the last one; "127.0.0.1" for none.
    static std::string chooseAddress(const std::vector<std::string>& addresses);
    /// True for a non-empty item of letters, digits, '_' and '-'.
    static bool isValidItem(const std::string& item);
    /// The URL of the current fields and project settings.
    std::string url() const;
    /// The bundle the server hands out: the project's packed debug bundle.
    static std::string currentBundlePath();

    QWidget* m_mainWindow = nullptr;
    std::string m_ip;
    std::string m_port = "13157";
    std::string m_item = "curitem";
    /// Set once the server process has started; cleared when it fails, ends or is stopped.
    bool m_serverRunning = false;
    /// Set by closing the dialog; the main window then makes a new one on next use.
    bool m_closed = false;
    /// The image last put into the QR label (QR code or placeholder).
    QPixmap m_qrPixmap;
    /// Server processes that have not been stopped (at most one runs at a time); owned.
    std::vector<QProcess*> m_processes;
    /// The bundle file and type code the newest server was started with.
    std::string m_servedBundle;
    int m_servedType = 0;

signals:
    /// Emitted when the server process has started (true) or has failed or ended (false).
    void serverStateChanged(bool running);

public slots:
    /// Stops a running server and starts a new one with the current fields.
    void OnButtonClicked();
    /// After another project was opened or created: a running server is started again for the
    /// bundle and type of the project now open; the code is redrawn.
    void followProject();
    /// Takes the sending edit's text into m_ip, m_port or m_item and redraws the code.
    void OnEditValueChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setupForm();
    void init();
    void drawQr();
    void setLight(bool green);
    void stopServers();
    void onProcessGone(QProcess* process);

    QLineEdit* m_itemEdit = nullptr;
    QLineEdit* m_ipEdit = nullptr;
    QLineEdit* m_portEdit = nullptr;
    QPushButton* m_startButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_qrLabel = nullptr;
};
