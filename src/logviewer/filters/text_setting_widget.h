// CTextSettingWidget: the condition row of a text column ("Contains" / "Does Not Contain" a text),
// and getSqlLikeValue, the user's text made into a LIKE pattern that matches it literally.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class Ui_CTextSettingWidget;

// The SQL literal of a LIKE pattern that holds exactly when a value contains `text` as a substring,
// every character taken literally, followed by its ESCAPE clause: '%<escaped>%' ESCAPE '\'.
QString getSqlLikeValue(const QString& text);

class CTextSettingWidget : public QWidget {
    Q_OBJECT
public:
    explicit CTextSettingWidget(QWidget* parent = nullptr);
    ~CTextSettingWidget() override;

    void setTitle(const QString& title);
    // " ( <column> LIKE|NOT LIKE <pattern> ) ", or empty while the text is blank.
    QString getFiltStr(const QString& column) const;
    bool needRefreshWhenDeleted() const;

signals:
    void sig_filtChanged();
    void sig_remove(QWidget* widget);

public slots:
    void slt_filtChanged();
    void slt_remove();

private:
    std::unique_ptr<Ui_CTextSettingWidget> m_ui;
};
