#include "platform/framework/CommonDialogs.h"

#include "platform/framework/ModalHook.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowSystemPrivate.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

IMPLEMENT_DYNAMIC(CFileDialog, CWnd)
IMPLEMENT_DYNAMIC(CColorDialog, CWnd)
IMPLEMENT_DYNAMIC(CFolderPickerRun, CWnd)

namespace {

// The (description, patterns) pairs of a double-NUL filter string.
std::vector<std::pair<std::string, std::string>> FilterPairs(LPCSTR filter) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (filter == nullptr)
        return pairs;
    while (*filter != '\0') {
        std::string description = filter;
        filter += description.size() + 1;
        if (*filter == '\0')
            break;
        std::string patterns = filter;
        filter += patterns.size() + 1;
        pairs.emplace_back(description, patterns);
    }
    return pairs;
}

// Qt shows a filter as its text and reads the patterns from the text's last parentheses. A
// description that names its patterns itself ("JPEG (*.jpg, *.jpeg)") loses that part, so that
// the patterns show once, in the form Qt reads.
QString QtFilter(const std::pair<std::string, std::string>& pair) {
    QString description = ToQString(pair.first.c_str()).trimmed();
    const qsizetype open = description.lastIndexOf(" (");
    if (description.endsWith(')') && open > 0)
        description = description.left(open).trimmed();
    QString patterns = ToQString(pair.second.c_str());
    patterns.replace(';', ' ');
    return description + " (" + patterns.simplified() + ")";
}

// Icons and type names of the dialogs' entries by their names alone. Qt's own provider reads
// the start of every listed file to tell its type, on the interface thread: a file that never
// answers (/proc/kmsg for root, a device that blocks) would hang the dialog as soon as its
// folder is listed or typed into the name box, and a large folder on a slow disk lists slowly.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override {
        if (!info.isFile())
            return QFileIconProvider::icon(info.isDir() ? Folder : File);
        const QMimeType mime = TypeOfName(info.fileName());
        // A theme's look-up tries files on disk for each name: once per type, not per file (a
        // folder of 20,000 files held the window for seconds).
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            const auto known = m_iconByType.constFind(mime.name());
            if (known != m_iconByType.constEnd())
                return *known;
        }
        QIcon themed = QIcon::fromTheme(mime.iconName());
        if (themed.isNull())
            themed = QIcon::fromTheme(mime.genericIconName());
        if (themed.isNull())
            themed = QFileIconProvider::icon(File);
        const std::lock_guard<std::mutex> hold(m_lock);
        m_iconByType.insert(mime.name(), themed);
        return themed;
    }
    QString type(const QFileInfo& info) const override {
        if (!info.isFile())
            return QFileIconProvider::type(info);
        const QMimeType mime = TypeOfName(info.fileName());
        // A type's description is read for the user's languages each time it is asked for, and
        // the file model asks for every file as its folder lists, on the interface thread.
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            const auto known = m_descriptionByType.constFind(mime.name());
            if (known != m_descriptionByType.constEnd())
                return *known;
        }
        const QString description = mime.comment().isEmpty() ? mime.name() : mime.comment();
        const std::lock_guard<std::mutex> hold(m_lock);
        m_descriptionByType.insert(mime.name(), description);
        return description;
    }

private:
    // The file model asks for a file's icon and then for its type, one file after another: the
    // name's one look-up serves both.
    static QMimeType TypeOfName(const QString& name) {
        thread_local QString lastName;
        thread_local QMimeType lastType;
        if (!lastType.isValid() || name != lastName) {
            lastType = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
            lastName = name;
        }
        return lastType;
    }

    mutable std::mutex m_lock;
    mutable QHash<QString, QIcon> m_iconByType;
    mutable QHash<QString, QString> m_descriptionByType;
};

} // namespace

// The Qt file dialog whose confirmation and type changes go through the framework object.
class FileDialogWidget : public QFileDialog {
public:
    FileDialogWidget(CFileDialog* owner, QWidget* parent) : QFileDialog(parent), m_owner(owner) {
        setOption(QFileDialog::DontUseNativeDialog, true);
        setOption(QFileDialog::DontConfirmOverwrite, true);
        // Qt rewrites a typed name's extension itself when the type changes; the program's
        // own rule decides here, so the name the user typed is put back first.
        connect(this, &QFileDialog::filterSelected, [this](const QString& filter) {
            int index = static_cast<int>(nameFilters().indexOf(filter));
            if (NameBox() != nullptr)
                NameBox()->setText(typed);
            if (index >= 0)
                m_owner->TypeChanged(static_cast<DWORD>(index + 1));
        });
        connect(this, &QFileDialog::currentChanged, [this](const QString& path) {
            if (!QFileInfo(path).isDir())
                typed = QFileInfo(path).fileName();
        });
    }
    // The toolkit drops the type list as wide as its longest line, and "All image files" names
    // every pattern: the list covered the whole screen. The platform's list is as wide as its
    // box and cuts the long lines. The box's width changes with the dialog's, so the list's
    // limit follows it.
    void KeepTypeListToItsBox() {
        QComboBox* types = TypeBox();
        if (types == nullptr)
            return;
        types->view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        types->view()->setTextElideMode(Qt::ElideRight);
        types->installEventFilter(this);
        FitTypeList();
    }
    void FitTypeList() {
        if (QComboBox* types = TypeBox(); types != nullptr)
            types->view()->window()->setMaximumWidth(types->width());
    }
    QComboBox* TypeBox() const { return findChild<QComboBox*>("fileTypeCombo"); }
    void Track() {
        if (NameBox() == nullptr)
            return;
        connect(NameBox(), &QLineEdit::textEdited, [this](const QString& text) { typed = text; });
        if (QCompleter* suggestions = NameBox()->completer(); suggestions != nullptr)
            suggestions->popup()->installEventFilter(this);
    }
    // The toolkit's list of suggestions takes the click that closes it, so that Open or Cancel
    // would need a second click; on the platform's dialog a click on a button presses it at once
    // and the list just goes. Filters run newest first: this one sees the click before the
    // completer's own swallows it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == TypeBox() && event->type() == QEvent::Resize)
            FitTypeList();
        if (event->type() != QEvent::MouseButtonPress || NameBox() == nullptr ||
            NameBox()->completer() == nullptr || watched != NameBox()->completer()->popup())
            return QFileDialog::eventFilter(watched, event);
        auto* popup = static_cast<QWidget*>(watched);
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        auto* button = qobject_cast<QAbstractButton*>(QApplication::widgetAt(at));
        if (popup->rect().contains(popup->mapFromGlobal(at)) || button == nullptr ||
            button->window() != this || !button->isEnabled() ||
            static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return QFileDialog::eventFilter(watched, event);
        popup->hide();
        // Pressed once the list has gone and given the pointer back.
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
        return true;
    }
    // The toolkit gives the detail columns widths of its own sample texts ("128.88 GB",
    // "mp3Folder"), which cut sizes, type names and dates ("84....KiB"); the platform's list
    // shows them whole. They fit what the folder lists whenever its rows come or change (a
    // listing arrives in parts, and the type box changes the rows), until the user sizes a
    // column by hand; the name takes the room the others leave.
    void FitColumnsAsListed() {
        auto* view = findChild<QTreeView*>("treeView");
        if (view == nullptr || view->model() == nullptr)
            return;
        m_fit.setSingleShot(true);
        m_fit.setInterval(0);
        connect(&m_fit, &QTimer::timeout, this, [this, view] { FitColumns(view); });
        auto later = [this] {
            if (!m_userSized)
                m_fit.start();
        };
        const QAbstractItemModel* model = view->model();
        connect(model, &QAbstractItemModel::rowsInserted, this, later);
        connect(model, &QAbstractItemModel::rowsRemoved, this, later);
        connect(model, &QAbstractItemModel::dataChanged, this, later);
        connect(model, &QAbstractItemModel::layoutChanged, this, later);
        connect(model, &QAbstractItemModel::modelReset, this, later);
        connect(this, &QFileDialog::directoryEntered, this, later);
        // A section resized while a button is down is the user's drag of its edge.
        connect(view->header(), &QHeaderView::sectionResized, this, [this] {
            if (!m_fitting && QGuiApplication::mouseButtons() != Qt::NoButton)
                m_userSized = true;
        });
        later();
    }
    // Without it, the detail view finds a row's place by measuring the text of every row above
    // it: End over a folder of twenty thousand files held the dialog for half a second. Every
    // row is one line beside an icon of one size.
    void KeepRowsOfOneHeight() {
        if (auto* view = findChild<QTreeView*>("treeView"); view != nullptr)
            view->setUniformRowHeights(true);
    }
    void FitColumns(QTreeView* view) {
        QHeaderView* header = view->header();
        const QScopedValueRollback<bool> fitting(m_fitting, true);
        int others = 0;
        for (int column = 1; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            view->resizeColumnToContents(column);
            others += header->sectionSize(column);
        }
        header->resizeSection(
            0, std::max(view->viewport()->width() - others, header->sectionSizeHint(0)));
    }
    QString typed;
    void accept() override { m_owner->PressOK(); }

    void AcceptNow() { QDialog::done(QDialog::Accepted); }
    QLineEdit* NameBox() const { return findChild<QLineEdit*>("fileNameEdit"); }
    // The name box's list of suggestions stays open over Enter that went into a folder (the
    // toolkit leaves it open to offer the new folder's entries), where it covers the type box
    // and takes the next click; the platform's dialog shows the folder with no list open.
    void CloseNameSuggestions() {
        QCompleter* suggestions = NameBox() != nullptr ? NameBox()->completer() : nullptr;
        if (suggestions != nullptr && suggestions->popup() != nullptr)
            suggestions->popup()->hide();
    }

private:
    CFileDialog* m_owner;
    QTimer m_fit;
    bool m_fitting = false;
    bool m_userSized = false;
};

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExtension, LPCSTR fileName, DWORD flags,
                         LPCSTR filter, CWnd* parent)
    : m_bOpenFileDialog(openFileDialog) {
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.hwndOwner = parent != nullptr ? parent->m_hWnd : nullptr;
    m_ofn.Flags = flags | OFN_EXPLORER;
    m_ofn.nFilterIndex = 1;
    m_fileStorage.assign(260, '\0');
    if (fileName != nullptr)
        std::strncpy(m_fileStorage.data(), fileName, m_fileStorage.size() - 1);
    m_ofn.lpstrFile = m_fileStorage.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_fileStorage.size());
    if (defaultExtension != nullptr) {
        m_defaultExtension = defaultExtension;
        m_ofn.lpstrDefExt = m_defaultExtension.c_str();
    }
    if (filter != nullptr) {
        // "a|b|c|d|" becomes "a\0b\0c\0d\0\0".
        m_filterStorage = filter;
        for (char& c : m_filterStorage)
            if (c == '|')
                c = '\0';
        m_filterStorage.push_back('\0');
        m_filterStorage.push_back('\0');
        m_ofn.lpstrFilter = m_filterStorage.c_str();
    }
}

CFileDialog::~CFileDialog() = default;

INT_PTR CFileDialog::DoModal() {
    if (m_ofn.lpstrFile == nullptr || m_ofn.nMaxFile == 0)
        return IDCANCEL;
    // Declared first: the dialog uses it until its end.
    NameOnlyIconProvider icons;
    FileDialogWidget widget(this, WidgetFromWindow(m_ofn.hwndOwner));
    widget.setIconProvider(&icons);
    m_widget = &widget;
    widget.Track();
    widget.FitColumnsAsListed();
    widget.KeepRowsOfOneHeight();
    widget.KeepTypeListToItsBox();
    widget.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    widget.setFileMode(m_bOpenFileDialog ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (m_ofn.lpstrTitle != nullptr)
        widget.setWindowTitle(ToQString(m_ofn.lpstrTitle));
    QStringList filters;
    for (auto& pair : FilterPairs(m_ofn.lpstrFilter))
        filters << QtFilter(pair);
    if (!filters.isEmpty()) {
        widget.setNameFilters(filters);
        DWORD index =
            m_ofn.nFilterIndex >= 1 && m_ofn.nFilterIndex <= static_cast<DWORD>(filters.size())
                ? m_ofn.nFilterIndex
                : 1;
        m_ofn.nFilterIndex = index;
        widget.selectNameFilter(filters[static_cast<int>(index - 1)]);
    }
    QString initial = ToQString(m_ofn.lpstrFile);
    QFileInfo initialInfo(initial);
    if (m_ofn.lpstrInitialDir != nullptr && *m_ofn.lpstrInitialDir != '\0')
        widget.setDirectory(ToQString(m_ofn.lpstrInitialDir));
    else if (initial.contains('/'))
        widget.setDirectory(initialInfo.absolutePath());
    if (!initial.isEmpty())
        SetFileNameBoxText(FromQString(initialInfo.fileName()).c_str());

    ModalRun run;
    run.kind = MODAL_FILE_DIALOG;
    run.window = this;
    run.caption = m_ofn.lpstrTitle != nullptr ? m_ofn.lpstrTitle : "";
    int result = RunQtDialogModal(&widget, run);
    m_widget = nullptr;
    return result;
}

void CFileDialog::SetFileNameBoxText(LPCSTR text) {
    if (m_widget == nullptr || m_widget->NameBox() == nullptr)
        return;
    // A name with a folder in it moves the dialog to that folder, as typing it does.
    QString name = ToQString(text);
    qsizetype slash = name.lastIndexOf('/');
    if (slash >= 0) {
        QString folder = slash == 0 ? QString("/") : name.left(slash);
        m_widget->setDirectory(
            QDir::isAbsolutePath(folder) ? folder : m_widget->directory().absoluteFilePath(folder));
        name = name.mid(slash + 1);
    }
    m_widget->typed = name;
    m_widget->NameBox()->setText(name);
}

std::string CFileDialog::GetFileNameBoxText() const {
    if (m_widget == nullptr || m_widget->NameBox() == nullptr)
        return std::string();
    return FromQString(m_widget->NameBox()->text());
}

void CFileDialog::SetControlText(int id, LPCSTR text) {
    if (id == edt1)
        SetFileNameBoxText(text);
}

void CFileDialog::SelectFilter(DWORD index) {
    if (m_widget == nullptr || index < 1 ||
        index > static_cast<DWORD>(m_widget->nameFilters().size()))
        return;
    m_widget->selectNameFilter(m_widget->nameFilters()[static_cast<int>(index - 1)]);
    SetFileNameBoxText(FromQString(m_widget->typed).c_str());
    TypeChanged(index);
}

void CFileDialog::TypeChanged(DWORD index) {
    m_ofn.nFilterIndex = index;
    OnTypeChange();
}

void CFileDialog::SetFolder(LPCSTR folder) {
    if (m_widget != nullptr)
        m_widget->setDirectory(ToQString(folder));
}

std::string CFileDialog::GetFolder() const {
    return m_widget != nullptr ? FromQString(m_widget->directory().absolutePath()) : std::string();
}

BOOL CFileDialog::PressOK() {
    if (m_widget == nullptr)
        return FALSE;
    QString name = ToQString(GetFileNameBoxText().c_str()).trimmed();
    if (name.isEmpty())
        return FALSE;
    QString path = QDir::isAbsolutePath(name) ? name : m_widget->directory().absoluteFilePath(name);
    // A folder's name goes into that folder, as the platform's dialog does, and the dialog waits
    // for a file's name there.
    if (QFileInfo(path).isDir()) {
        m_widget->setDirectory(QDir::cleanPath(path));
        m_widget->typed.clear();
        m_widget->NameBox()->clear();
        m_widget->CloseNameSuggestions();
        return FALSE;
    }
    if (m_ofn.lpstrDefExt != nullptr && *m_ofn.lpstrDefExt != '\0' &&
        QFileInfo(path).suffix().isEmpty())
        path += "." + ToQString(m_ofn.lpstrDefExt);
    std::string chosen = FromQString(QDir::cleanPath(path));
    HWND owner = m_ofn.hwndOwner;
    // A path that does not fit the caller's buffer is refused, never cut.
    if (chosen.size() + 1 > m_ofn.nMaxFile) {
        ::MessageBox(owner, "The file name is too long.", m_ofn.lpstrTitle,
                     MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    QFileInfo info(ToQString(chosen.c_str()));
    if ((m_ofn.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !info.absoluteDir().exists()) {
        std::string text = FromQString(info.absolutePath()) + "\nThe folder does not exist.";
        ::MessageBox(owner, text.c_str(), m_ofn.lpstrTitle, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    if ((m_ofn.Flags & OFN_FILEMUSTEXIST) && !info.isFile()) {
        std::string text = chosen + "\nThe file was not found.";
        ::MessageBox(owner, text.c_str(), m_ofn.lpstrTitle, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    std::memcpy(m_ofn.lpstrFile, chosen.c_str(), chosen.size() + 1);
    size_t slash = chosen.rfind('/');
    m_ofn.nFileOffset = static_cast<WORD>(slash == std::string::npos ? 0 : slash + 1);
    size_t dot = chosen.rfind('.');
    m_ofn.nFileExtension =
        static_cast<WORD>(dot != std::string::npos && dot > m_ofn.nFileOffset ? dot + 1 : 0);
    if (m_ofn.lpstrFileTitle != nullptr && m_ofn.nMaxFileTitle > 0)
        CopyTextToBuffer(chosen.substr(m_ofn.nFileOffset), m_ofn.lpstrFileTitle,
                         static_cast<int>(m_ofn.nMaxFileTitle));
    if (OnFileNameOK())
        return FALSE;
    // The name may have been changed by OnFileNameOK's checks of the type: take it again.
    chosen = m_ofn.lpstrFile;
    if (!m_bOpenFileDialog && (m_ofn.Flags & OFN_OVERWRITEPROMPT) &&
        QFileInfo(ToQString(chosen.c_str())).exists()) {
        std::string text = chosen + " already exists.\nDo you want to replace it?";
        if (::MessageBox(owner, text.c_str(),
                         m_ofn.lpstrTitle != nullptr ? m_ofn.lpstrTitle : "Save As",
                         MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
            return FALSE;
    }
    m_widget->AcceptNow();
    return TRUE;
}

void CFileDialog::PressCancel() {
    if (m_widget != nullptr)
        m_widget->reject();
}

BOOL CFileDialog::OnFileNameOK() {
    return FALSE;
}
void CFileDialog::OnTypeChange() {}

std::string CFileDialog::GetPathName() const {
    return m_ofn.lpstrFile != nullptr ? m_ofn.lpstrFile : "";
}

std::string CFileDialog::GetFileName() const {
    std::string path = GetPathName();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---------------------------------------------------------------------------------------------

CColorDialog::CColorDialog(COLORREF initial, DWORD flags, CWnd* parent) {
    m_cc.lStructSize = sizeof m_cc;
    m_cc.hwndOwner = parent != nullptr ? parent->m_hWnd : nullptr;
    m_cc.rgbResult = initial;
    m_cc.Flags = flags | (initial != 0 ? CC_RGBINIT : 0);
}

INT_PTR CColorDialog::DoModal() {
    QColorDialog widget(WidgetFromWindow(m_cc.hwndOwner));
    widget.setOption(QColorDialog::DontUseNativeDialog, true);
    COLORREF initial = (m_cc.Flags & CC_RGBINIT) != 0 ? m_cc.rgbResult : 0;
    widget.setCurrentColor(QColor(GetRValue(initial), GetGValue(initial), GetBValue(initial)));
    m_widget = &widget;
    ModalRun run;
    run.kind = MODAL_COLOR_DIALOG;
    run.window = this;
    int result = RunQtDialogModal(&widget, run);
    if (result == IDOK) {
        QColor chosen = widget.currentColor();
        m_cc.rgbResult = RGB(static_cast<BYTE>(chosen.red()), static_cast<BYTE>(chosen.green()),
                             static_cast<BYTE>(chosen.blue()));
    }
    m_widget = nullptr;
    return result;
}

void CColorDialog::SetCurrentColor(COLORREF color) {
    if (m_widget != nullptr)
        m_widget->setCurrentColor(QColor(GetRValue(color), GetGValue(color), GetBValue(color)));
}

COLORREF CColorDialog::GetCurrentColor() const {
    if (m_widget == nullptr)
        return CLR_INVALID;
    QColor c = m_widget->currentColor();
    return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()),
               static_cast<BYTE>(c.blue()));
}

void CColorDialog::PressOK() {
    if (m_widget != nullptr)
        m_widget->accept();
}

void CColorDialog::PressCancel() {
    if (m_widget != nullptr)
        m_widget->reject();
}

// ---------------------------------------------------------------------------------------------
// The folder picker

struct ItemIdList {
    std::string path;
};

namespace {

class ShellAllocator : public IMalloc {
public:
    void Free(void* memory) override { delete static_cast<ItemIdList*>(memory); }
    ULONG Release() override { return 1; }
};

ShellAllocator g_allocator;

// The picker's window, which the caller's callback addresses (BFFM_SETSELECTIONA).
LRESULT FolderPickerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == BFFM_SETSELECTIONA && wParam != 0 && lParam != 0) {
        if (auto* run = dynamic_cast<CFolderPickerRun*>(CWnd::FromHandlePermanent(window)))
            run->SetFolder(reinterpret_cast<LPCSTR>(lParam));
        return TRUE;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

HRESULT SHGetMalloc(IMalloc** allocator) {
    if (allocator == nullptr)
        return E_FAIL;
    *allocator = &g_allocator;
    return S_OK;
}

LPITEMIDLIST SHBrowseForFolder(BROWSEINFO* info) {
    if (info == nullptr)
        return nullptr;
    WNDCLASS windowClass = {};
    windowClass.lpfnWndProc = FolderPickerProc;
    windowClass.lpszClassName = "OrvxFolderPicker";
    WNDCLASS existing;
    if (!GetClassInfo(nullptr, windowClass.lpszClassName, &existing))
        RegisterClass(&windowClass);
    CFolderPickerRun picker;
    HWND window = CreateWindowEx(0, windowClass.lpszClassName, "", WS_POPUP, 0, 0, 0, 0,
                                 info->hwndOwner, nullptr, nullptr, nullptr);
    if (window == nullptr)
        return nullptr;
    picker.Attach(window);
    NameOnlyIconProvider icons;
    QFileDialog widget(WidgetFromWindow(info->hwndOwner));
    widget.setOption(QFileDialog::DontUseNativeDialog, true);
    widget.setIconProvider(&icons);
    widget.setOption(QFileDialog::ShowDirsOnly, true);
    widget.setFileMode(QFileDialog::Directory);
    if (info->lpszTitle != nullptr)
        widget.setWindowTitle(ToQString(info->lpszTitle));
    picker.m_widget = &widget;
    if (info->lpfn != nullptr)
        info->lpfn(window, BFFM_INITIALIZED, 0, info->lParam);

    ModalRun run;
    run.kind = MODAL_FOLDER_PICKER;
    run.window = &picker;
    run.handle = window;
    run.caption = info->lpszTitle != nullptr ? info->lpszTitle : "";
    int result = RunQtDialogModal(&widget, run);
    picker.m_widget = nullptr;
    picker.Detach();
    DestroyWindow(window);
    if (result != IDOK || widget.selectedFiles().isEmpty())
        return nullptr;
    QFileInfo chosen(widget.selectedFiles().front());
    // Only folders of the file system can be chosen, and only existing ones.
    if (!chosen.isDir())
        return nullptr;
    std::string path = FromQString(chosen.absoluteFilePath());
    if (info->pszDisplayName != nullptr)
        CopyTextToBuffer(FromQString(chosen.fileName()), info->pszDisplayName, 260);
    return new ItemIdList{path};
}

BOOL SHGetPathFromIDList(LPCITEMIDLIST list, LPSTR path) {
    if (list == nullptr || path == nullptr)
        return FALSE;
    if (list->path.size() >= 260) {
        path[0] = '\0';
        return FALSE;
    }
    std::memcpy(path, list->path.c_str(), list->path.size() + 1);
    return TRUE;
}

void CFolderPickerRun::SetFolder(LPCSTR folder) {
    if (m_widget != nullptr && folder != nullptr)
        m_widget->setDirectory(ToQString(folder));
}

std::string CFolderPickerRun::GetFolder() const {
    return m_widget != nullptr ? FromQString(m_widget->directory().absolutePath()) : std::string();
}

void CFolderPickerRun::PressOK() {
    if (m_widget == nullptr)
        return;
    // The folder shown is the one chosen.
    m_widget->selectFile(m_widget->directory().absolutePath());
    QMetaObject::invokeMethod(m_widget, "accept");
}

void CFolderPickerRun::PressCancel() {
    if (m_widget != nullptr)
        m_widget->reject();
}
