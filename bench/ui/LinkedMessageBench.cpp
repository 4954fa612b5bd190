// Showing one message full of links in a conversation's text, until it is laid out: any peer
// can send such messages one after another, and the main thread draws them. Prints the median
// time for messages of 150, 300 and 495 links; an optional argument sets the number of runs
// (default 30). Runs under offscreen Qt and opens no port.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/conversation/ConversationText.h"

using namespace corvaline;
using Milliseconds = std::chrono::duration<double, std::milli>;

namespace {

QString messageWithLinks(int links) {
    QString text;
    for (int link = 0; link < links; ++link) {
        text += QStringLiteral("see https://intranet.example.org/tickets/%1 ").arg(link);
    }
    return text;
}

double median(std::vector<double> times) {
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// The median time of adding the message to an empty view and laying it out.
double showAndLayOut(const QString& message, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QTextEdit view;
        view.resize(640, 480);
        ui::ConversationText text(view);
        const auto begin = std::chrono::steady_clock::now();
        text.addText(message, ui::LineKind::MessageText);
        view.document()->documentLayout()->documentSize();
        times.push_back(Milliseconds(std::chrono::steady_clock::now() - begin).count());
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::stoi(argv[1])) : 30;
    QApplication application(argc, argv);
    showAndLayOut(messageWithLinks(10), 1);  // warms the fonts and caches
    for (const int links : {150, 300, 495}) {
        std::printf("a message with %d links shown and laid out: %.2f ms\n", links,
                    showAndLayOut(messageWithLinks(links), runs));
    }
    return 0;
}
