#pragma once

// What a card-terminal plug-in library exports: two C functions that the
// payment calls, each taking up to three UTF-8 texts and writing its answer,
// two UTF-8 texts, into the caller's buffers. A first answer text "Error"
// means the terminal refused; the second then says why.
//
//   terminal_pay      starts a payment: Smart POS Terminal gets (token,
//                     amount, identification), Senim (order number, amount)
//   terminal_confirm  confirms it: Smart POS Terminal gets (token, first
//                     answer of the payment), Senim (second answer)
//   terminal_reverse  gives a confirmed payment back (the order it paid was
//                     not stored): Smart POS Terminal gets (token, the
//                     transaction, amount), Senim (the transaction, amount).
//                     Optional: a library without it cannot reverse, and the
//                     program leaves a manager message naming the amount.
//   terminal_refund   pays money back to the guest's card for a return:
//                     Smart POS Terminal gets (token, amount, identification),
//                     Senim (order number, amount); the first answer names
//                     the refund. Optional: a library without it cannot
//                     refund, and the program leaves a manager message.
//
// The transaction a payment is known by is the first answer of the payment
// for Smart POS Terminal and its second answer for Senim.
//
// The libraries stand in the program folder: "POS_Terminal" and "Senim"
// (libPOS_Terminal.so and libSenim.so on Linux).
extern "C" {
typedef void (*zerimo_terminal_call)(const char* arg1, const char* arg2, const char* arg3, char* first,
                                     int first_size, char* second, int second_size);
}

#define ZERIMO_TERMINAL_PAY "terminal_pay"
#define ZERIMO_TERMINAL_CONFIRM "terminal_confirm"
#define ZERIMO_TERMINAL_REVERSE "terminal_reverse"
#define ZERIMO_TERMINAL_REFUND "terminal_refund"
