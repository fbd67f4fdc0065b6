#include "mainwindow/InputHistory.h"

namespace {
bool blanksOnly(const QString &text)
{
    for (QChar c : text)
        if (c != QLatin1Char(' '))
            return false;
    return true;
}
} // namespace

void InputHistory::DoHistory(const QString &text)
{
    if (blanksOnly(text) || text == QLatin1String("&"))
        return;
    if (m_entries.size() > MaxEntries - 1)
        m_entries.removeFirst();
    m_entries.append(text);
    m_index = Count() + 1;
}

InputHistory::Step InputHistory::Up(const QString &boxText)
{
    Step step;
    const int n = Count();
    if (m_index == n + 1 && !boxText.isEmpty())
        --m_index;
    if (m_index <= 0)
        return step;
    if (n == 0)
        m_index = 0;
    else if (m_entries.last() == boxText || m_index != n)
        --m_index;
    else
        m_index = n; // an edited copy of the newest entry: show the newest again
    if (m_index != 0)
        step.text = m_entries.at(m_index - 1);
    else if (n != 0)
        m_index = 1; // the walk stops at the oldest entry
    step.focus = true;
    return step;
}

InputHistory::Step InputHistory::Down(const QString &boxText)
{
    Step step;
    if (m_index == Count() + 1 && !boxText.isEmpty()) {
        DoHistory(boxText);
        m_index = Count(); // one below the fresh line, whether or not it was stored
    }
    const int n = Count();
    if (m_index < n) {
        ++m_index;
        step.text = m_entries.at(m_index - 1);
        step.focus = true;
    } else {
        m_index = n + 1;
        step.text = QString();
    }
    return step;
}
