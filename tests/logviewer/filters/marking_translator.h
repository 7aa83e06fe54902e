// A translator that marks the texts of chosen translation contexts, to show which context a
// widget translates a text in.
#pragma once

#include <QStringList>
#include <QTranslator>

// Translates the texts of chosen contexts as "T:" + text.
class MarkingTranslator : public QTranslator {
public:
    explicit MarkingTranslator(QStringList contexts) : m_contexts(std::move(contexts)) {}
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        return m_contexts.contains(QLatin1String(context)) ? QStringLiteral("T:") + QString::fromUtf8(source)
                                                           : QString();
    }

private:
    QStringList m_contexts;
};
