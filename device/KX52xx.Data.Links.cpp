/*
 * Builds the table that maps each connector key to a link kind: one function that creates the link
 * and one that tells whether a link is of that kind. UnavailableLinkKind's creator always throws,
 * and it recognizes no link.
 */
#include "KX52xx.Data.Links.h"

#include "KX52xx.Data.Phys.BLE.h"
#include "KX52xx.Data.Phys.Cloud.h"
#include "KX52xx.Data.Phys.FTDI.h"
#include "SealwiseError.h"

TKX52xxLinkKind UnavailableLinkKind() {
  return {[](void*, const QString&) -> TKX52xxDataPhysPtr {
            throw ESealwiseError(QStringLiteral("Link not available"));
          },
          [](const IKX52xxDataPhys*) { return false; }};
}

TKX52xxLinkFactory DefaultLinkFactory() {
  TKX52xxLinkFactory factory;
  factory.insert(CONN_BLE, LinkKindOf<TKX52xxDataPhysBLE>());
  factory.insert(CONN_FTDI, LinkKindOf<TKX52xxDataPhysFTDI>());
  factory.insert(CONN_CLOUD, LinkKindOf<TKX52xxDataPhysCloud>());
  return factory;
}
