#pragma once
// The maker's contact addresses and payment details, in one place. These are placeholders of the
// right form (example.org addresses, an IBAN-shaped account, a SWIFT-shaped code) until the
// real ones are filled in.

inline constexpr const char* MakerEmail = "pellin@example.org";
inline constexpr const char* MakerWebSite = "https://kestrov.example.org/";
inline constexpr const char* MakerDonationPage = "https://kestrov.example.org/donate";

inline constexpr const char* PayeeName = "Pellin Example";
inline constexpr const char* PayeeAddress = "1 Example Street, Exampletown";
inline constexpr const char* PayeeBank = "Example Bank";
inline constexpr const char* PayeeBankAddress = "2 Example Square, Exampletown";
inline constexpr const char* PayeeCountry = "Exampleland";
inline constexpr const char* PayeeAccount = "XX00 0000 0000 0000 0000 00";
inline constexpr const char* PayeeSwiftCode = "EXAMXX00XXX";
