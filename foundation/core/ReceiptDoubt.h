#pragma once

// What a fiscal register can tell about its last receipt that failed. A
// failure before the receipt was being closed is certain: nothing of the sale
// stands. A failure while it was being closed, after which the register could
// not be asked again (it stopped answering), leaves it unknown whether the
// register took the sale; the payment must then be settled later against the
// register's document number, never dropped and never registered again.
class ReceiptDoubt
{
public:
    virtual ~ReceiptDoubt() = default;
    // The register's document number from just before the last receipt was
    // opened, when that receipt's outcome is unknown; -1 when the last
    // receipt succeeded or its failure is certain.
    virtual int receipt_in_doubt() const = 0;
    // Annuls a receipt an interrupted payment left open on the register.
    // Called before a payment notes the document number: annulled later,
    // during this payment's sale, it would raise the number as if this sale
    // had been registered, and a crash then would pass the payment as paid.
    virtual void annul_open_receipt() {}
};
