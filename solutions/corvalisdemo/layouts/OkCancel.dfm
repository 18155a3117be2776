object OkCancel: TFrame
  Left = 0
  Top = 0
  Width = 400
  Height = 44
  TabOrder = 0
  object OkButton: TPanel
    Left = 216
    Top = 8
    Width = 84
    Height = 28
    Anchors = [akTop, akRight]
    BevelOuter = bvNone
    Caption = 'Ok'
    ShowHint = True
    TabOrder = 0
  end
  object CancelButton: TPanel
    Left = 308
    Top = 8
    Width = 84
    Height = 28
    Anchors = [akTop, akRight]
    BevelOuter = bvNone
    Caption = 'Cancel'
    ShowHint = True
    TabOrder = 1
  end
end
