/*
 * Hands clipboard text to one shared board, which is created on first use when none is held, so a
 * board set earlier takes its place.
 */
#include "platform/UniClipboard.h"

#include "engine/console.h"
#include "platform/AndroidBoard.h"

namespace qel {

IBoard& UniClipboard::Board() {
    if (!_board) _board = std::make_unique<AndroidBoard>();
    return *_board;
}

void UniClipboard::SetBoard(std::unique_ptr<IBoard> board) {
    _board = std::move(board);
}

void UniClipboard::SetText(const std::string& str) {
    engine::Console::Log("SetText");
    Board().SetText(str);
}

std::string UniClipboard::GetText() {
    return Board().GetText();
}

}  // namespace qel
