// The objects of a report: what a band prints, each placed in millimetres
// from the top left corner of its band or of the region or sub-report that
// holds it, and found by its name.
//
// Kinds: a label (fixed caption), a data text (a field of the band's data
// source, a callback's text, or the page numbers), a memo (lines of text),
// rich text (Qt rich text), an image (the bytes of a PNG or JPEG file), a
// line, and two containers of objects: a region, which may keep its
// contents on one page and draws its outline with its pen, and a named
// sub-report. The layout properties are plain members that a report
// form, a template or a handler sets; the paginator reads them when it
// lays out a band (report_paginator.h).
//
// An object list owns its objects; a container and a band each have one.
// Names compare without regard to case.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/reports/report_values.h"

namespace vdb::app::reports {

enum class TReportObjectKind {
  okLabel,
  okDataText,
  okMemo,
  okRichText,
  okImage,
  okLine,
  okRegion,
  okSubReport
};

class TReportContainer;

class TReportObject {
 public:
  virtual ~TReportObject();
  TReportObject(const TReportObject&) = delete;
  TReportObject& operator=(const TReportObject&) = delete;

  TReportObjectKind Kind() const { return FKind; }
  const String& Name() const { return FName; }
  // The region or sub-report that holds the object; null in a band.
  TReportContainer* Parent() const { return FParent; }
  bool IsContainer() const {
    return FKind == TReportObjectKind::okRegion || FKind == TReportObjectKind::okSubReport;
  }
  void SetBounds(double ALeft, double ATop, double AWidth, double AHeight) {
    Left = ALeft;
    Top = ATop;
    Width = AWidth;
    Height = AHeight;
  }

  // A hidden object prints nothing and takes no room.
  bool Visible = true;
  double Left = 0;
  double Top = 0;
  double Width = 0;
  double Height = 0;
  // Text breaks into lines at the object's width.
  bool WordWrap = false;
  // Text: with WordWrap the height grows to the lines, without it the
  // width grows to the text. Rich text: the height grows to the text.
  bool AutoSize = false;
  // A region or sub-report that does not fit on the rest of a page moves
  // whole to the next one; otherwise its contents may break between lines.
  bool KeepTogether = false;
  TReportPen Pen;
  TReportFont Font;
  TReportAlignment Alignment = TReportAlignment::taLeftJustify;

 protected:
  TReportObject(TReportObjectKind Kind, String Name) : FKind(Kind), FName(std::move(Name)) {}

 private:
  friend class TReportObjectList;
  TReportObjectKind FKind;
  String FName;
  TReportContainer* FParent = nullptr;
};

// The objects of a band or a container, in their printing order.
class TReportObjectList {
 public:
  explicit TReportObjectList(TReportContainer* Owner = nullptr) : FOwner(Owner) {}
  TReportObjectList(const TReportObjectList&) = delete;
  TReportObjectList& operator=(const TReportObjectList&) = delete;

  // Adds an object of type T with that name and returns it.
  template <class T>
  T& Add(String Name) {
    auto Object = std::unique_ptr<T>(new T(std::move(Name)));
    T& Result = *Object;
    Insert(std::move(Object));
    return Result;
  }
  // The object of that name here or inside a container here, or null.
  TReportObject* Find(const String& Name) const;
  // Calls Visit for every object here and inside the containers here,
  // a container before its contents.
  void ForEach(const std::function<void(TReportObject&)>& Visit) const;

  std::size_t Count() const { return FObjects.size(); }
  TReportObject& operator[](std::size_t Index) const { return *FObjects[Index]; }
  auto begin() const { return FObjects.begin(); }
  auto end() const { return FObjects.end(); }

 private:
  void Insert(std::unique_ptr<TReportObject> Object);
  TReportContainer* FOwner;
  std::vector<std::unique_ptr<TReportObject>> FObjects;
};

class TReportLabel : public TReportObject {
 public:
  explicit TReportLabel(String Name) : TReportObject(TReportObjectKind::okLabel, std::move(Name)) {}
  String Caption;
};

class TReportDataText : public TReportObject {
 public:
  explicit TReportDataText(String Name) : TReportObject(TReportObjectKind::okDataText, std::move(Name)) {}
  // The field of the band's data source whose text is printed.
  String DataField;
  // When set, gives the text in place of the field (read while the band's
  // record is current).
  std::function<String()> OnGetText;
  // When not empty, the object prints the page numbers instead: the first
  // "%d" becomes the page's number and the second the number of pages,
  // filled in once every page is known ("Page %d of %d").
  String PageNumberFormat;
};

class TReportMemo : public TReportObject {
 public:
  explicit TReportMemo(String Name) : TReportObject(TReportObjectKind::okMemo, std::move(Name)) {
    WordWrap = true;
  }
  // Lines separated by line breaks (LF or CR LF).
  String Lines;
};

// Rich text, aligned by the object's alignment where a paragraph does not
// set its own.
class TReportRichText : public TReportObject {
 public:
  explicit TReportRichText(String Name) : TReportObject(TReportObjectKind::okRichText, std::move(Name)) {}
  String RichText;
};

class TReportImage : public TReportObject {
 public:
  explicit TReportImage(String Name) : TReportObject(TReportObjectKind::okImage, std::move(Name)) {}
  // The bytes of a PNG or JPEG image, drawn to fill the object's bounds.
  std::shared_ptr<const std::vector<unsigned char>> Picture;
};

enum class TLineOrientation { loHorizontal, loVertical };

// A line along the top (horizontal) or the left side (vertical) of its
// bounds, drawn with its pen.
class TReportLine : public TReportObject {
 public:
  explicit TReportLine(String Name) : TReportObject(TReportObjectKind::okLine, std::move(Name)) {}
  TLineOrientation Orientation = TLineOrientation::loHorizontal;
};

class TReportContainer : public TReportObject {
 public:
  TReportObjectList Objects{this};

 protected:
  TReportContainer(TReportObjectKind Kind, String Name) : TReportObject(Kind, std::move(Name)) {}
};

// A region draws its outline with its pen (none with psClear) and grows
// with its contents.
class TReportRegion : public TReportContainer {
 public:
  explicit TReportRegion(String Name) : TReportContainer(TReportObjectKind::okRegion, std::move(Name)) {}
};

// A sub-report: a named group of objects, listed by the report under
// "<Name>: <Caption>".
class TReportSubReport : public TReportContainer {
 public:
  explicit TReportSubReport(String Name) : TReportContainer(TReportObjectKind::okSubReport, std::move(Name)) {
    Pen.Style = TPenStyle::psClear;
  }
  String Caption;
};

}  // namespace vdb::app::reports
