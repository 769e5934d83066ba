#pragma once

#include <QObject>

class Ui_MxEditorClass;

/// MINIMAL STAND-IN for the project item tree controller. It offers only what the main window's
/// start-up and shut-down use: the modified flag, saving (which reports success) and clearing
/// the selection. The full controller replaces this file and keeps these members.
class TreeViewController : public QObject
{
    Q_OBJECT

public:
    /// The form may not be set up yet; it is only stored.
    explicit TreeViewController(Ui_MxEditorClass* form);
    ~TreeViewController() override;

    /// True when the tree has been edited since construction or since a project was read.
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    /// Writes the current project file; false when it could not be written.
    bool saveProject();
    /// Clears the selection of the tree and of the edit views.
    void clearSelection();

signals:
    /// Emitted after a live repack, so that the preview reloads the bundle.
    void synBundle();

public slots:
    void onSaveProject();
    void onSaveAsProject();

private:
    Ui_MxEditorClass* m_form = nullptr;
    bool m_modified = false;
};
